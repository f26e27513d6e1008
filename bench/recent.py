"""What the menu's "Зафлудить" costs on a long recent-documents list: the time from the click to
its message box (its ten adds) and the fsync and rename calls of one click, with the adds gathered
into one write as a handler makes them, and one by one as before. Prints; asserts nothing.

    python3 bench/recent.py [--entries 1000] [--clicks 20]

Runs bench/recent_click (built here) in a temporary data home; fsyncs are counted with strace
when it is installed. The program comes from build/ or $VORN_BUILD_DIR.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("VORN_BUILD_DIR", os.path.join(HERE, "..", "build"))
PROGRAM = os.path.join(BUILD, "recent_click")


def run(entries, clicks, mode, trace=False):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), HOME=home, QT_QPA_PLATFORM="offscreen")
        argv = [PROGRAM, str(entries), str(clicks), mode]
        if trace:
            out = os.path.join(home, "strace.txt")
            argv = ["strace", "-f", "-qq", "-o", out, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"] + argv
        p = subprocess.run(argv, env=env, capture_output=True, text=True, check=True)
        times = [float(x) for x in p.stdout.split()[1:]]
        calls = None
        if trace:
            with open(out) as f:
                lines = f.read().splitlines()
            # The list's filling before "ready" made one write too.
            calls = {"fsync": sum("fsync(" in line or "fdatasync(" in line for line in lines),
                     "rename": sum("rename" in line for line in lines)}
        return times, calls


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--entries", type=int, default=1000)
    ap.add_argument("--clicks", type=int, default=20)
    args = ap.parse_args()
    subprocess.run(["cmake", "--build", BUILD, "--target", "recent_click"], check=True, stdout=subprocess.DEVNULL)
    print("\"Зафлудить\" on a list of %d entries, %d clicks (load average %.1f):" % (
        args.entries, args.clicks, os.getloadavg()[0]))
    for mode, label in (("batched", "the ten adds in one write"), ("single", "one write an add, as before")):
        times, _ = run(args.entries, args.clicks, mode)
        line = "- %s: click to box median %.1f ms, range %.1f-%.1f ms" % (
            label, statistics.median(times), min(times), max(times))
        if shutil.which("strace"):
            _, calls = run(args.entries, 1, mode, trace=True)
            # Less the filling's own write (one fsync of the file, one of its folder, one rename).
            _, fill = run(args.entries, 0, mode, trace=True)
            line += "; a click makes %d fsyncs and %d renames" % (
                calls["fsync"] - fill["fsync"], calls["rename"] - fill["rename"])
        print(line)


if __name__ == "__main__":
    main()
