"""Measures the games column and the clock on a real X server: how long b4's slide takes to reach
the edge, and the program's CPU share, wake-ups per second and memory idle with the games column
in place, with the clock shown and with both hidden. Prints; asserts nothing.

    python3 bench/games_clock.py [seconds]       (the program from build/, or $VORN_BUILD_DIR)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Desktop, VornProgram, PRODUCT_KEY, missing_tools, wait_for  # noqa: E402
from idle import cost  # noqa: E402


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    gone = missing_tools()
    if gone:
        print("cannot measure here, missing: " + ", ".join(gone))
        return
    desktop = Desktop(tray=False)
    try:
        desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f")
        vorn = VornProgram(desktop)
        g = vorn.wake()
        if g is None:
            print("the panel did not wake")
            return
        time.sleep(2.0)  # the intro's last steps
        pid = vorn.proc.pid

        def frame():
            wins = desktop.windows_named("Main")
            return desktop.frame(wins[0]) if wins else None
        t0 = time.monotonic()
        desktop.click(g["x"] + 75 + 12, g["y"] + 12)  # b4
        end = wait_for(lambda: (lambda f: f if f and f[0] + f[2] == 1024 else None)(frame()), 15, step=0.005)
        print("b4 to the column at the edge: %.2f s (frame %s)" % (time.monotonic() - t0, end))
        time.sleep(1.0)
        print("idle, games column shown: CPU %.2f %% of a core, %.0f wake-ups/s, RSS %d KiB" % cost(pid, seconds))

        desktop.click(g["x"] + 150 + 12, g["y"] + 12)  # b7
        wait_for(lambda: desktop.mapped_window("Часы"), 10)
        time.sleep(1.0)
        print("idle, clock shown too:   CPU %.2f %% of a core, %.0f wake-ups/s, RSS %d KiB" % cost(pid, seconds))

        clock = desktop.mapped_window("Часы")[1]
        desktop.click(clock["x"] + 20, clock["y"] + 48)  # the face hides it
        client = desktop.geometry(desktop.windows_named("Main")[0])
        desktop.click(client["x"] + 25, client["y"] + 25)  # img1 closes the column
        wait_for(lambda: frame() is None and not desktop.mapped_window("Часы"), 10)
        time.sleep(1.0)
        print("idle, both hidden:       CPU %.2f %% of a core, %.0f wake-ups/s, RSS %d KiB" % cost(pid, seconds))
        vorn.stop()
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
