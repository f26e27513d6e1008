"""Measures what Vorn costs while idle on a real X server: CPU share, wake-ups per second and
resident memory, after the panel has settled at its edge. Prints; asserts nothing.

    python3 bench/idle.py [seconds]       (the program from build/, or $VORN_BUILD_DIR)
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Desktop, VornProgram, PRODUCT_KEY, missing_tools, wait_for  # noqa: E402


def sample(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime
    switches = 0
    rss = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS"):
                rss = int(line.split()[1])
    return ticks, switches, rss


def cost(pid, seconds):
    """CPU share of a core (%), wake-ups per second and resident memory (KiB) over the next seconds."""
    hz = os.sysconf("SC_CLK_TCK")
    a = sample(pid)
    time.sleep(seconds)
    b = sample(pid)
    return (b[0] - a[0]) / hz / seconds * 100, (b[1] - a[1]) / seconds, b[2]


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    gone = missing_tools()
    if gone:
        print("cannot measure here, missing: " + ", ".join(gone))
        return
    desktop = Desktop()
    try:
        desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f")
        t0 = time.monotonic()
        vorn = VornProgram(desktop)
        wait_for(lambda: (vorn.panel_geometry() or {}).get("y") == 0, 20)
        print("start-up to panel at its edge: %.2f s" % (time.monotonic() - t0))
        time.sleep(1.0)
        cpu, wakeups, rss = cost(vorn.proc.pid, seconds)
        print("idle over %.0f s: CPU %.2f %% of a core, %.0f wake-ups/s, RSS %d KiB" % (seconds, cpu, wakeups, rss))
        vorn.stop()
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
