"""What `vorn-reg import` costs for a large file: peak memory (the largest resident set) and time
of an import of 100,000 keys with one value each into an empty store, and of the same file with a
malformed last line, which imports nothing; then what `vorn-reg export` of that store costs, and
of a key 512 levels deep. Prints; asserts nothing.

    python3 bench/import.py [--keys 100000] [--compare BUILD_DIR]

--compare measures the vorn-reg of another build folder (one from before a change) in turn with
this one. The program comes from build/ or $VORN_BUILD_DIR.
"""

import argparse
import os
import resource
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("VORN_BUILD_DIR", os.path.join(HERE, "..", "build"))


def run_once(program, args, home):
    env = dict(os.environ, VORN_REGISTRY=os.path.join(home, "registry.db"), HOME=home, XDG_CONFIG_HOME=home)
    t0 = time.monotonic()
    # Each run is a child of its own, whose peak the kernel reports when it ends.
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        os.execve(program, [program] + args, env)
    _, status, usage = os.wait4(pid, 0)
    return time.monotonic() - t0, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def empty_store(home):
    for name in os.listdir(home):
        if name.startswith("registry.db"):
            os.remove(os.path.join(home, name))


def import_once(program, reg_file, home):
    empty_store(home)
    return run_once(program, ["import", reg_file], home)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--keys", type=int, default=100000)
    ap.add_argument("--compare", metavar="BUILD_DIR")
    args = ap.parse_args()
    programs = [("vorn-reg", os.path.join(BUILD, "vorn-reg"))]
    if args.compare:
        programs.append(("vorn-reg from %s" % args.compare, os.path.join(args.compare, "vorn-reg")))
    with tempfile.TemporaryDirectory() as home:
        good = os.path.join(home, "good.reg")
        with open(good, "w") as f:
            f.write("REGEDIT4\n\n")
            for i in range(args.keys):
                f.write('[HKEY_CURRENT_USER\\Software\\Many\\g%d\\k%d]\n"v"="%d"\n\n' % (i // 1000, i, i))
        deep = os.path.join(home, "deep.reg")
        with open(deep, "w") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER" + "\\k" * 512 + ']\n"v"="deep"\n')
        bad = os.path.join(home, "bad.reg")
        with open(good) as f, open(bad, "w") as g:
            g.write(f.read() + '"broken"="no end\n')
        size = os.path.getsize(good) / 1024 / 1024
        print("vorn-reg import of %d keys (%.1f MiB), load average %.1f:" % (args.keys, size, os.getloadavg()[0]))
        for label, program in programs:
            for kind, path in (("good", good), ("malformed last line", bad)):
                seconds, peak, code = import_once(program, path, home)
                print("- %s, %s: peak %.1f MiB, %.2f s, exit status %d" % (label, kind, peak, seconds, code))
            import_once(program, good, home)
            seconds, peak, code = run_once(program, ["export"], home)
            print("- %s export of the %d keys: peak %.1f MiB, %.2f s, exit status %d" % (label, args.keys, peak, seconds, code))
            import_once(program, deep, home)
            seconds, peak, code = run_once(program, ["export"], home)
            print("- %s export of a key 512 levels deep: peak %.1f MiB, %.2f s, exit status %d" % (label, peak, seconds, code))


if __name__ == "__main__":
    main()
