"""What Vorn costs at rest on a real X server (Xvfb with openbox and a tray), beside a plain Qt
window that does nothing but show one line of text (so that it sets up Qt's fonts, as every window
with a caption must; --plain-without-text leaves the text out), measured in the same run:
wake-ups per second, CPU share of a core, resident and unique memory (RSS, USS, and the part of
USS written by the process: heap, stacks, relocated data), and the start-up time to the panel
mapped as a ratio to the plain window's, and the start-up with --activate, alone and handing over
to a copy that runs. Prints a table; asserts nothing.

USS counts a file's pages (a library's code) only while no other process maps them: run it on a
quiet machine. It names the other processes that map the same libraries as Vorn, whose pages
then count as shared; the written part does not depend on them.

    python3 bench/idle.py [--seconds 60] [--sleep both|on|off] [--soak-minutes 0] [--start-rounds 21]
                          [--plain-without-text]

Vorn starts with a stored profile (the panel wanted shown), runs its intro, and opens and closes
every accessory window once (games, player, note, clock shown then hidden) before the measure.
The figures with the note blinking and with a file playing (the player hidden) follow. "off"
runs Vorn with VORN_TIMER_SLEEP=off, every timer ticking as it would without sleeping. With
--soak-minutes the clock stays shown that long and the growth of RSS is reported. The program
comes from build/ or $VORN_BUILD_DIR.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import BUILD, Desktop, VornProgram, PRODUCT_KEY, missing_tools, wait_for  # noqa: E402

PLAIN = [os.path.join(BUILD, "plain_qt_window")]
MAP_WATCH = os.path.join(BUILD, "map_watch")
PLAIN_TITLE = "plain Qt window"


def sample(pid):
    """CPU ticks, context switches of all threads (each a wake-up), RSS, USS and its written part
    in KiB."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime
    switches = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that has just ended
    rss = uss = dirty = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS"):
                rss = int(line.split()[1])
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean", "Private_Dirty")):
                uss += int(line.split()[1])
            if line.startswith("Private_Dirty"):
                dirty += int(line.split()[1])
    return ticks, switches, rss, uss, dirty


def measure(pids, seconds):
    """{pid: (CPU % of a core, wake-ups/s, RSS KiB, USS KiB, written KiB)} over the same seconds."""
    hz = os.sysconf("SC_CLK_TCK")
    before = {pid: sample(pid) for pid in pids}
    time.sleep(seconds)
    after = {pid: sample(pid) for pid in pids}
    return {pid: ((after[pid][0] - before[pid][0]) / hz / seconds * 100,
                  (after[pid][1] - before[pid][1]) / seconds, after[pid][2], after[pid][3], after[pid][4])
            for pid in pids}


def cost(pid, seconds):
    """CPU share of a core (%), wake-ups per second and resident memory (KiB) over the next seconds."""
    cpu, wakeups, rss = measure([pid], seconds)[pid][:3]
    return cpu, wakeups, rss


def build_plain_window():
    subprocess.run(["cmake", "--build", BUILD, "--target", "plain_qt_window", "map_watch"], check=True,
                   stdout=subprocess.DEVNULL)


def mapped_named(desktop, title):
    return desktop.mapped_window(title)


def time_to_mapped(desktop, argv, title):
    """Seconds from starting the program until its window named title is mapped; stops it.
    The map is seen as an event by map_watch, so nothing polls the X server meanwhile."""
    watch = subprocess.Popen([MAP_WATCH, title], env=desktop.env, stdout=subprocess.PIPE, text=True)
    try:
        if watch.stdout.readline().strip() != "ready":
            return None
        t0 = time.monotonic()
        proc = desktop.start(argv, cwd=desktop.home)
        try:
            watch.wait(20)
            line = watch.stdout.readline().strip()
            mapped = float(line) / 1000 if line else None
        except subprocess.TimeoutExpired:
            mapped = None
        # Stopped once it has settled, so that the next start finds a quiet desktop.
        wait_for(lambda: mapped_named(desktop, title), 10)
        proc.terminate()
        proc.wait(10)
        return mapped - t0 if mapped else None
    finally:
        if watch.poll() is None:
            watch.kill()
            watch.wait()


def start_up_ratio(rounds):
    """Medians of Vorn's and the plain window's start-up and the median of the ratios of the
    starts made in turn, which a machine's slower moments touch less."""
    desktop = Desktop()
    try:
        desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f")
        pairs = []
        for _ in range(rounds):
            plain = time_to_mapped(desktop, PLAIN, PLAIN_TITLE)
            vorn = time_to_mapped(desktop, [os.path.join(BUILD, "Vorn")], "Привет!")
            if plain and vorn:
                pairs.append((vorn, plain))
        return (statistics.median(v for v, _ in pairs), statistics.median(p for _, p in pairs),
                statistics.median(v / p for v, p in pairs))
    finally:
        desktop.close()


def activate_times(rounds):
    """Medians of a start with --activate when no copy runs (to the panel mapped, as the
    applications menu and the autostart entry start it) and of one that hands over to the
    running copy (to its exit)."""
    desktop = Desktop()
    try:
        desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f")
        first = [t for t in (time_to_mapped(desktop, [os.path.join(BUILD, "Vorn"), "--activate"], "Привет!")
                             for _ in range(rounds)) if t]
        running = VornProgram(desktop, args=["--activate"])
        handovers = []
        try:
            for _ in range(rounds):
                t0 = time.monotonic()
                if desktop.start([os.path.join(BUILD, "Vorn"), "--activate"], cwd=desktop.home).wait(20) == 0:
                    handovers.append(time.monotonic() - t0)
        finally:
            running.stop()
        return statistics.median(first), statistics.median(handovers)
    finally:
        desktop.close()


def sharers(pid, exclude):
    """Other processes that map one of the libraries only Vorn needs (SQLite) or Qt Widgets: while
    they run, the pages they touch too count as shared, not in Vorn's USS."""
    libraries = ("libsqlite3", "libQt6Widgets")
    found = []
    for other in os.listdir("/proc"):
        if not other.isdigit() or int(other) in exclude:
            continue
        try:
            with open("/proc/%s/maps" % other) as f:
                if any(lib in f.read() for lib in libraries):
                    with open("/proc/%s/comm" % other) as f:
                        found.append(f.read().strip())
        except OSError:
            pass
    return found


class Run:
    """One Vorn on its own desktop beside a plain Qt window, driven with the mouse and keyboard."""

    def __init__(self, sleep):
        self.desktop = Desktop()
        env = self.desktop.env
        env["VORN_TIMER_SLEEP"] = sleep
        # Sound plays in real time into a file, so that a machine without a sound device does the
        # same work.
        self.sink = os.path.join(self.desktop.home, "sound.raw")
        env["VORN_AUDIO_SINK"] = "filesink sync=true buffer-mode=unbuffered location=" + self.sink
        self.desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f")
        self.plain = self.desktop.start(PLAIN, cwd=self.desktop.home)
        wait_for(lambda: mapped_named(self.desktop, PLAIN_TITLE), 20)
        self.vorn = VornProgram(self.desktop)
        self.panel = self.vorn.wake()
        if not self.panel:
            raise RuntimeError("the intro did not run")
        # The second row finishes growing about a second after the first row.
        self.desktop.still(self.panel["x"], self.panel["y"], 250, 78)

    def close(self):
        self.vorn.stop()
        self.desktop.close()

    def pids(self):
        return [self.vorn.proc.pid, self.plain.pid]

    def button(self, left, top=0):
        self.desktop.click(self.panel["x"] + left + 12, self.panel["y"] + top + 12)

    def window_closed_by_manager(self, title):
        shown = wait_for(lambda: mapped_named(self.desktop, title), 10)
        if not shown:
            print("  (the window %r did not appear)" % title)
            return
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(shown[0])])
        self.desktop.run(["xdotool", "key", "alt+F4"])
        wait_for(lambda: not mapped_named(self.desktop, title), 10)

    def open_and_close_every_accessory(self):
        self.button(75)  # b4: the games column slides in
        self.window_closed_by_manager("Main")
        self.button(100)  # b5: the player slides down
        player = wait_for(lambda: mapped_named(self.desktop, "play"), 10)
        if player:
            wait_for(lambda: (self.desktop.geometry(player[0]) or {}).get("y") == 0, 10)
            self.desktop.click(580 + 12, 12)  # its b1
            wait_for(lambda: not mapped_named(self.desktop, "play"), 10)
        self.button(125)  # b6: the note
        self.window_closed_by_manager("Записка")
        if self.clock_shown():
            self.clock_hidden()

    def note_typed(self, read=False):
        self.button(125)
        note = wait_for(lambda: mapped_named(self.desktop, "Записка"), 10)
        wid, g = note
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid)])
        if read:
            self.desktop.click(g["x"] + 152 + 7, g["y"] + 256 + 8)  # "Прочтен"
        else:
            self.desktop.click(g["x"] + 60, g["y"] + 40)
            self.desktop.run(["xdotool", "type", "--delay", "30", "Buy bread"])
        self.window_closed_by_manager("Записка")

    def file_playing(self):
        import test_player
        tone = os.path.join(self.desktop.home, "tone.wav")
        test_player.make_tone(tone, 120, "wavenc")
        self.button(100)
        wait_for(lambda: (self.desktop.geometry((mapped_named(self.desktop, "play") or [0])[0]) or {}).get("y") == 0, 10)
        self.desktop.click(580 + 166, 12)  # Image7: add a file
        if not wait_for(lambda: self.desktop.active_window_named("Open"), 15):
            return False
        self.desktop.run(["xdotool", "key", "ctrl+a"])
        self.desktop.run(["xdotool", "type", "--delay", "20", tone])
        self.desktop.run(["xdotool", "key", "Return"])
        wait_for(lambda: not self.desktop.active_window_named("Open"), 10)
        self.desktop.click(580 + 78, 12)  # Image3: play next
        playing = wait_for(lambda: os.path.exists(self.sink) and os.path.getsize(self.sink) > 0, 15)
        self.desktop.click(580 + 12, 12)  # b1: the player hides, the file plays on
        wait_for(lambda: not mapped_named(self.desktop, "play"), 10)
        return bool(playing)

    def clock_shown(self):
        self.button(150)  # b7
        return wait_for(lambda: mapped_named(self.desktop, "Часы"), 10)

    def clock_hidden(self):
        clock = mapped_named(self.desktop, "Часы")
        if clock:
            self.desktop.click(clock[1]["x"] + 48, clock[1]["y"] + 48)  # the face
            wait_for(lambda: not mapped_named(self.desktop, "Часы"), 10)


def row(label, figures, vorn, plain):
    v, p = figures[vorn], figures[plain]
    return "| %s | %.1f | %.1f | %.3f | %.3f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |" % (
        label, v[1], p[1], v[0], p[0], v[2] / 1024, p[2] / 1024, v[3] / 1024, p[3] / 1024,
        v[4] / 1024, p[4] / 1024)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=float, default=60.0, help="length of the measure at rest")
    ap.add_argument("--sleep", choices=("both", "on", "off"), default="both")
    ap.add_argument("--soak-minutes", type=float, default=0.0, help="clock shown this long, RSS growth")
    ap.add_argument("--start-rounds", type=int, default=21)
    ap.add_argument("--plain-without-text", action="store_true",
                    help="the plain window shows no text, so it never sets up Qt's fonts")
    args = ap.parse_args()
    if args.plain_without_text:
        PLAIN.append("--no-text")
    gone = missing_tools()
    if gone:
        print("cannot measure here, missing: " + ", ".join(gone))
        return
    build_plain_window()

    vorn_start, plain_start, paired = start_up_ratio(args.start_rounds)
    print("start-up to the window mapped, %d starts of each in turn: medians Vorn %.1f ms, plain Qt window "
          "%.1f ms, ratio of the medians %.2f, median of the ratios %.2f" % (
              args.start_rounds, vorn_start * 1000, plain_start * 1000, vorn_start / plain_start, paired))
    first, handover = activate_times(max(5, args.start_rounds // 2))
    print("vorn --activate: with no copy running, the panel mapped after %.1f ms (median); while one runs, "
          "the start that asks it exits after %.1f ms" % (first * 1000, handover * 1000))
    print()
    print("| Vorn, state | wake-ups/s | plain | CPU % | plain | RSS MiB | plain | USS MiB | plain "
          "| USS written MiB | plain |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    short = min(args.seconds, 20.0)
    modes = ("off", "on") if args.sleep == "both" else (args.sleep,)
    for mode in modes:
        name = "sleeping" if mode == "on" else "ticking (VORN_TIMER_SLEEP=off)"
        run = Run(mode)
        try:
            vorn, plain = run.pids()
            run.open_and_close_every_accessory()
            time.sleep(2.0)  # whatever was started by the last click settles
            others = sharers(vorn, {vorn, plain})
            if others:
                print("(USS is low while %d other processes map Vorn's libraries: %s)" % (
                    len(others), ", ".join(sorted(set(others)))), flush=True)
            print(row("%s, at rest after the intro and every accessory" % name, measure(run.pids(), args.seconds),
                      vorn, plain), flush=True)
            if run.clock_shown():
                print(row("%s, the clock shown" % name, measure(run.pids(), short), vorn, plain), flush=True)
                if args.soak_minutes > 0 and mode == "on":
                    before = sample(vorn)[2]
                    figures = measure(run.pids(), args.soak_minutes * 60)
                    print(row("%s, the clock shown for %.0f min" % (name, args.soak_minutes), figures, vorn, plain))
                    print("RSS growth over %.0f min with the clock shown: %d KiB" % (
                        args.soak_minutes, figures[vorn][2] - before), flush=True)
                run.clock_hidden()
            run.note_typed()
            time.sleep(1.0)
            print(row("%s, the note blinking" % name, measure(run.pids(), short), vorn, plain), flush=True)
            run.note_typed(read=True)
            if run.file_playing():
                time.sleep(1.0)
                print(row("%s, a file playing, player hidden" % name, measure(run.pids(), short), vorn, plain),
                      flush=True)
            else:
                print("| %s, a file playing | (the file did not play) |" % name)
        finally:
            run.close()


if __name__ == "__main__":
    main()
