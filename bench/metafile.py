"""Measures loading a picture from a file as the games cell and the painter do: the project's
test pictures of each kind (BMP, ICO, WMF, EMF) and one real Windows and one enhanced metafile
from tests/ui/realfiles/ (an Inkscape one where there is one), each loaded through
TPicture::LoadFromFile, and beside each metafile the same decoding in the benchmark's own
process without the decoder program. Prints where a metafile load's time goes: the decoder's
start, its set-up and confinement, decoding, rendering, the pixels' transfer. Asserts nothing.

    python3 bench/metafile.py [loads] [rounds]     (the build in build/, or $VORN_BUILD_DIR)

Each round is a fresh process that loads each file `loads` times; the figures of every round
are medians of its loads. Printed: each round's loads, then the median of the rounds' figures.
"""

import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
REAL_FILES = os.path.join(ROOT, "tests", "ui", "realfiles")
FIGURE = re.compile(r"^(\S+)\s+(\S+)\s+(-?[0-9.]+) ms\s+(.*)$")
TARGET_MS = 25


def made_by_inkscape(path):
    with open(path, "rb") as f:
        head = f.read(1 << 16)
    return "inkscape" in path.lower() or b"Inkscape" in head or "Inkscape".encode("utf-16-le") in head


def real_file(extension):
    """The largest file of the kind that Inkscape made (the most records to play), else the
    largest of the kind."""
    found = []
    for folder, _, names in os.walk(REAL_FILES):
        for name in names:
            if name.lower().endswith(extension):
                found.append(os.path.join(folder, name))
    found.sort(key=lambda p: (not made_by_inkscape(p), -os.path.getsize(p), p))
    return found[0] if found else None


def main():
    loads = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    build = os.environ.get("VORN_BUILD_DIR", os.path.join(ROOT, "build"))
    subprocess.run(["cmake", "--build", build, "-j%d" % min(os.cpu_count() or 2, 4), "--target", "metafile_load"],
                   check=True, stdout=subprocess.DEVNULL)
    files = [f for f in (real_file(".wmf"), real_file(".emf")) if f]
    if not files:
        print("no real metafiles in %s: the test pictures only" % os.path.relpath(REAL_FILES, ROOT))
    for f in files:
        print("real file: %s (%d bytes)" % (os.path.relpath(f, ROOT), os.path.getsize(f)))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
    figures = {}  # (name, part) -> the rounds' figures
    notes = {}
    order = []
    said = set()
    for r in range(rounds):
        run = subprocess.run([os.path.join(build, "metafile_load"), str(loads)] + files, env=env,
                             capture_output=True, text=True)
        loaded = []
        for line in run.stdout.splitlines():
            m = FIGURE.match(line)
            if not m:
                # A part it could not measure, or a word of its own: once, not every round.
                if line not in said:
                    said.add(line)
                    print("round %d: %s" % (r + 1, line))
                continue
            key = (m.group(1), m.group(2))
            if key not in figures:
                figures[key] = []
                order.append(key)
            figures[key].append(float(m.group(3)))
            notes[key] = m.group(4)
            if key[1] == "load":
                loaded.append("%s %.3f" % (key[0], float(m.group(3))))
        print("round %d: load ms: %s" % (r + 1, ", ".join(loaded)))
        if run.returncode != 0:
            print("round %d: metafile_load ended with status %d: %s" % (r + 1, run.returncode, run.stderr.strip()[-400:]))

    print()
    print("median of %d rounds, each the median of %d loads:" % (rounds, loads))
    for key in order:
        values = figures[key]
        print("%-22s %-18s %9.3f ms  %s  (rounds: %s)" % (key[0], key[1], statistics.median(values), notes[key],
                                                         ", ".join("%.3f" % v for v in values)))

    def fig(name, part):
        values = figures.get((name, part))
        return statistics.median(values) if values else None

    print()
    print("per metafile load, against the target of at most +%d ms over decoding in process:" % TARGET_MS)
    start, base = fig("decoder", "start"), fig("decoder", "start-base")
    set_up, confinement = fig("decoder", "set-up"), fig("decoder", "confinement")
    empty, set_up_out = fig("decoder", "empty"), fig("decoder", "set-up+confinement")
    for name, part in order:
        if part != "over":
            continue
        load, inside, over = fig(name, "load"), fig(name, "in-process"), fig(name, "over")
        parts = []
        for label, value in (("start", start), ("of which a bare process", base),
                             ("set-up (in process)", set_up), ("confinement", confinement),
                             ("set-up+confinement (in the decoder)", set_up_out),
                             ("decoding", fig(name, "decoding")), ("rendering", fig(name, "rendering")),
                             ("transfer", fig(name, "transfer")), ("rest", fig(name, "rest"))):
            if value is not None:
                parts.append("%s %.2f" % (label, value))
        verdict = "met" if over <= TARGET_MS else "missed by %.1f ms" % (over - TARGET_MS)
        print("%s: load %.2f ms, in process %.2f ms, +%.2f ms (%s)" % (name, load, inside, over, verdict))
        print("    %s" % "; ".join(parts))
    if empty is None:
        print("the decoder's empty run was not measured: see the lines above")


if __name__ == "__main__":
    main()
