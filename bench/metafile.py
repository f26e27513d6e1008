"""Measures loading a picture from a file as the games cell and the painter do: the project's
test pictures of each kind (BMP, ICO, WMF, EMF), each loaded 50 times in one process; prints the
first load (which loads the metafile module) and the median of the rest. Asserts nothing.

    python3 bench/metafile.py [loads] [rounds]     (the build in build/, or $VORN_BUILD_DIR)

Each round is a fresh process; the figures of every round are printed, then the median of the
rounds' medians per kind.
"""

import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def main():
    loads = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    build = os.environ.get("VORN_BUILD_DIR", os.path.join(ROOT, "build"))
    subprocess.run(["cmake", "--build", build, "-j4", "--target", "metafile_load"], check=True,
                   stdout=subprocess.DEVNULL)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
    medians = {}
    for r in range(rounds):
        out = subprocess.run([os.path.join(build, "metafile_load"), str(loads)], env=env, check=True,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            print("round %d: %s" % (r + 1, line))
            m = re.match(r"(\S+) first .* median of \d+ ([0-9.]+) ms", line)
            if m:
                medians.setdefault(m.group(1), []).append(float(m.group(2)))
    for name, values in medians.items():
        print("%s: median load %.3f ms (rounds %s)" % (
            name, statistics.median(values), ", ".join("%.3f" % v for v in values)))


if __name__ == "__main__":
    main()
