"""Runs Vorn for a while on a real X server and prints its resident memory, open file
descriptors and threads over time. Asserts nothing.

    python3 bench/soak.py [busy|idle|both] [seconds per mode] [seconds between samples]

busy: the tray icon hides and shows the panel (each a store read and write) and the settings
window is opened and closed, over and over. idle: the program is left alone after its intro.
Defaults: both modes, 120 s each, a sample every 10 s.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Desktop, VornProgram, PRODUCT_KEY, missing_tools, wait_for  # noqa: E402

DOUBLE_CLICK_GAP = 0.6  # past the double-click time, so that each press counts on its own


def sample(pid):
    rss = threads = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS"):
                rss = int(line.split()[1])
            elif line.startswith("Threads"):
                threads = int(line.split()[1])
    fds = len(os.listdir("/proc/%d/fd" % pid))
    return rss, fds, threads


def start(desktop):
    desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f")
    vorn = VornProgram(desktop)
    wait_for(lambda: (vorn.panel_geometry() or {}).get("y") == 0, 20)
    g = vorn.panel_geometry()
    desktop.click(g["x"] + 80 + 37, g["y"] + 22 + 17)  # LOAD: the intro grows the buttons
    wait_for(lambda: desktop.pixel(g["x"] + 37, g["y"] + 12) not in (None, (51, 17, 0)), 15)
    time.sleep(3.0)  # the rest of the intro, so that it is not counted as either mode
    return vorn, g


class Busy:
    """One round: hide and show the panel from the tray, then open and close the settings."""

    def __init__(self, desktop, vorn, panel):
        self.desktop, self.vorn, self.panel = desktop, vorn, panel
        self.icon = desktop.tray_icon()
        self.rounds = self.toggles = self.settings_opened = 0

    def settings_mapped(self):
        wins = self.desktop.windows_named("Настройки")
        return bool(wins) and (self.desktop.geometry(wins[0]) or {}).get("mapped")

    def round(self):
        d = self.desktop
        for wanted in (False, True):
            d.click(self.icon[1], self.icon[2])
            self.toggles += bool(wait_for(lambda: bool((self.vorn.panel_geometry() or {}).get("mapped")) == wanted, 5))
            time.sleep(DOUBLE_CLICK_GAP)
        d.click(self.panel["x"] + 25 + 12, self.panel["y"] + 12)  # b2: the settings window
        if wait_for(self.settings_mapped, 5):
            self.settings_opened += 1
            d.run(["xdotool", "windowactivate", "--sync", str(d.windows_named("Настройки")[0])])
            d.run(["xdotool", "key", "alt+F4"])
            wait_for(lambda: not self.settings_mapped(), 5)
        self.rounds += 1


def soak(mode, seconds, every):
    desktop = Desktop()
    try:
        vorn, panel = start(desktop)
        busy = Busy(desktop, vorn, panel) if mode == "busy" else None
        if busy and busy.icon is None:
            print("no tray icon docked; cannot run the busy mode")
            return
        pid = vorn.proc.pid
        print("%s mode, %d s:" % (mode, seconds))
        print("  %6s  %9s  %4s  %7s  %6s" % ("time", "RSS KiB", "fds", "threads", "rounds"))
        rows = []
        t0 = time.monotonic()
        next_sample = t0
        while True:
            now = time.monotonic()
            if now >= next_sample:
                row = (now - t0,) + sample(pid) + (busy.rounds if busy else 0,)
                rows.append(row)
                print("  %6.0f  %9d  %4d  %7d  %6d" % row, flush=True)
                next_sample += every
                if now - t0 >= seconds:
                    break
            if busy:
                busy.round()
            else:
                time.sleep(max(0.0, next_sample - time.monotonic()))
        first, last = rows[0], rows[-1]
        print("  change over the run: RSS %+d KiB, fds %+d, threads %+d; highest RSS %d KiB"
              % (last[1] - first[1], last[2] - first[2], last[3] - first[3], max(r[1] for r in rows)))
        if busy:
            print("  %d rounds: %d tray toggles seen, the settings window opened %d times"
                  % (busy.rounds, busy.toggles, busy.settings_opened))
        vorn.stop()
    finally:
        desktop.close()


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "both"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 120.0
    every = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    gone = missing_tools()
    if gone:
        print("cannot measure here, missing: " + ", ".join(gone))
        return
    for m in (("busy", "idle") if mode == "both" else (mode,)):
        soak(m, seconds, every)


if __name__ == "__main__":
    main()
