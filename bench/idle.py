"""What Vorn costs at rest on a real X server (Xvfb with openbox and a tray), beside a plain Qt
window that does nothing but show one line of text (so that it sets up Qt's fonts, as every window
with a caption must; --plain-without-text leaves the text out), measured in the same run:
wake-ups per second (context switches of all threads, and by thread), CPU share of a core (from
the scheduler's nanoseconds of every thread), memory (PSS, private dirty, and USS), and the
start-up time as a ratio to the plain window's, to the panel's first map and to the panel fully
on the screen, and the start-up with --activate, alone and handing over to a copy that runs.
Prints a table; asserts nothing.

USS counts a file's pages (a library's code) only while no other process maps them, so it falls
while other programs that use the same libraries run; PSS shares such pages out among the
processes that map them, and private dirty memory (heap, stacks, relocated data) is the
process's own whatever runs beside it.

    python3 bench/idle.py [--seconds 60] [--sleep both|on|off] [--soak-minutes 0] [--start-rounds 21]
                          [--plain-without-text] [--compare BUILD_DIR] [--skip-start] [--peers]

Vorn starts with a stored profile (the panel wanted shown), runs its intro, and opens and closes
every accessory window once (games, player, note, clock shown then hidden) before the measure.
The figures with the clock shown, the note blinking and a file playing (the player hidden)
follow, each measured as long as the rest; while the file plays, gst-launch-1.0 plays the same
file into the same sink beside it, GStreamer's own cost. "off" runs Vorn with
VORN_TIMER_SLEEP=off, every timer ticking as it would without sleeping. --compare runs the Vorn
of another build folder (one from before a change) through the same states on a desktop of its
own, measured in the same seconds; with ",NAME=VALUE" after the folder it runs with that variable
set (--compare .,VORN_SHM=1: this build with Qt's shared-memory images). With --soak-minutes the clock stays shown that long and the
growth of RSS is reported. With --peers the desktop's usual companions run beside, each on a
desktop of its own, measured in the same seconds in every state: plank, lxqt-panel, tint2 with its
clock, xfce4-panel, and conky with a clock of seconds (the clock's peer); those not installed are
left out (scripts/setup.sh --bench installs them). The program comes from build/ or
$VORN_BUILD_DIR.
"""

import argparse
import os
import shutil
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


def threads(pid):
    """{thread id: (name, nanoseconds on a CPU, context switches)} of every thread."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            base = "/proc/%d/task/%s/" % (pid, tid)
            with open(base + "schedstat") as f:
                ns = int(f.read().split()[0])
            switches = 0
            with open(base + "status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            with open(base + "comm") as f:
                name = f.read().strip()
            found[tid] = (name, ns, switches)
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that has just ended
    return found


def memory(pid):
    """RSS, PSS, private dirty and USS in KiB."""
    rss = pss = dirty = uss = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            value = int(rest.split()[0]) if rest.split() and rest.split()[0].isdigit() else 0
            if key == "Rss":
                rss = value
            elif key == "Pss":
                pss = value
            elif key == "Private_Dirty":
                dirty = value
                uss += value
            elif key == "Private_Clean":
                uss += value
    return rss, pss, dirty, uss


class Figures:
    """What one process cost over one measure."""

    def __init__(self, before, after, seconds, mem):
        self.seconds = seconds
        # A thread that started or ended in between counts with what it did while it was seen.
        self.cpu = sum(after[t][1] - before.get(t, (None, 0, 0))[1] for t in after) / 1e9 / seconds * 100
        self.wakeups = sum(after[t][2] - before.get(t, (None, 0, 0))[2] for t in after) / seconds
        self.by_thread = {}
        for t in after:
            name = after[t][0]
            self.by_thread[name] = self.by_thread.get(name, 0) + (after[t][2] - before.get(t, (None, 0, 0))[2]) / seconds
        self.rss, self.pss, self.dirty, self.uss = mem

    def threads_text(self):
        busy = sorted(((w, n) for n, w in self.by_thread.items() if w >= 0.05), reverse=True)
        return ", ".join("%s %.2f" % (n, w) for w, n in busy) or "none"


def measure(pids, seconds):
    """{pid: Figures} over the same seconds."""
    before = {pid: threads(pid) for pid in pids}
    time.sleep(seconds)
    after = {pid: threads(pid) for pid in pids}
    return {pid: Figures(before[pid], after[pid], seconds, memory(pid)) for pid in pids}


def sample(pid):
    """RSS in KiB, for the soak."""
    return memory(pid)[0]


def build_plain_window():
    subprocess.run(["cmake", "--build", BUILD, "--target", "plain_qt_window", "map_watch"], check=True,
                   stdout=subprocess.DEVNULL)


def mapped_named(desktop, title):
    return desktop.mapped_window(title)


def start_times(desktop, argv, title, top=None):
    """Seconds from starting the program until its window named title is mapped and, with top,
    until that window's top edge has reached top; stops it. The map and the moves are seen as
    events by map_watch, so nothing polls the X server meanwhile."""
    watch = subprocess.Popen([MAP_WATCH, title] + ([str(top)] if top is not None else []), env=desktop.env,
                             stdout=subprocess.PIPE, text=True)
    try:
        if watch.stdout.readline().strip() != "ready":
            return None
        t0 = time.monotonic()
        proc = desktop.start(argv, cwd=desktop.home)
        try:
            watch.wait(20)
            lines = [float(line) / 1000 for line in watch.stdout.read().split()]
        except subprocess.TimeoutExpired:
            lines = []
        # Stopped once it has settled, so that the next start finds a quiet desktop.
        wait_for(lambda: mapped_named(desktop, title), 10)
        proc.terminate()
        proc.wait(10)
        if not lines or (top is not None and len(lines) < 2):
            return None
        return [t - t0 for t in lines]
    finally:
        if watch.poll() is None:
            watch.kill()
            watch.wait()


def start_up(rounds):
    """Vorn's and the plain window's start-ups made in pairs, which program goes first
    alternating from pair to pair: medians of Vorn to its panel's first map and to the panel at
    Top 0 after its slide, of the plain window to its map, and the median of the paired ratios
    (which a machine's slower moments touch less)."""
    desktop = Desktop()
    try:
        desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f")
        pairs = []
        for i in range(rounds):
            runs = [lambda: start_times(desktop, PLAIN, PLAIN_TITLE),
                    lambda: start_times(desktop, [os.path.join(BUILD, "Vorn")], "Привет!", top=0)]
            if i % 2:
                runs.reverse()
            first, second = (r() for r in runs)
            plain, vorn = (first, second) if i % 2 == 0 else (second, first)
            if plain and vorn:
                pairs.append((vorn[0], vorn[1], plain[0]))
        return (statistics.median(m for m, _, _ in pairs), statistics.median(s for _, s, _ in pairs),
                statistics.median(p for _, _, p in pairs), statistics.median(m / p for m, _, p in pairs), len(pairs))
    finally:
        desktop.close()


def activate_times(rounds):
    """Medians of a start with --activate when no copy runs (to the panel mapped, as the
    applications menu and the autostart entry start it) and of one that hands over to the
    running copy (to its exit)."""
    desktop = Desktop()
    try:
        desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f")
        first = [t[0] for t in (start_times(desktop, [os.path.join(BUILD, "Vorn"), "--activate"], "Привет!")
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

    def __init__(self, sleep, build=BUILD, extra_env=None):
        self.desktop = Desktop()
        env = self.desktop.env
        env["VORN_TIMER_SLEEP"] = sleep
        # Sound plays in real time into a file, so that a machine without a sound device does the
        # same work.
        self.sink = os.path.join(self.desktop.home, "sound.raw")
        self.sink_description = "filesink sync=true buffer-mode=unbuffered location="
        env["VORN_AUDIO_SINK"] = self.sink_description + self.sink
        self.desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f")
        self.plain = self.desktop.start(PLAIN, cwd=self.desktop.home)
        wait_for(lambda: mapped_named(self.desktop, PLAIN_TITLE), 20)
        self.vorn = VornProgram(self.desktop, program=os.path.join(build, "Vorn"),
                                env=dict(env, **(extra_env or {})))
        self.panel = self.vorn.wake()
        if not self.panel:
            raise RuntimeError("the intro did not run")
        # The second row finishes growing about a second after the first row.
        self.desktop.still(self.panel["x"], self.panel["y"], 250, 78)
        self.tone = None
        self.gst = None

    def close(self):
        if self.gst and self.gst.poll() is None:
            self.gst.terminate()
            self.gst.wait(10)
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

    def file_playing(self, seconds):
        import test_player
        self.tone = os.path.join(self.desktop.home, "tone.wav")
        test_player.make_tone(self.tone, int(seconds) + 60, "wavenc")
        self.button(100)
        wait_for(lambda: (self.desktop.geometry((mapped_named(self.desktop, "play") or [0])[0]) or {}).get("y") == 0, 10)
        self.desktop.click(580 + 166, 12)  # Image7: add a file
        if not wait_for(lambda: self.desktop.active_window_named("Open"), 15):
            return False
        self.desktop.run(["xdotool", "key", "ctrl+a"])
        self.desktop.run(["xdotool", "type", "--delay", "20", self.tone])
        self.desktop.run(["xdotool", "key", "Return"])
        wait_for(lambda: not self.desktop.active_window_named("Open"), 10)
        self.desktop.click(580 + 78, 12)  # Image3: play next
        playing = wait_for(lambda: os.path.exists(self.sink) and os.path.getsize(self.sink) > 0, 15)
        self.desktop.click(580 + 12, 12)  # b1: the player hides, the file plays on
        wait_for(lambda: not mapped_named(self.desktop, "play"), 10)
        return bool(playing)

    def gstreamer_playing(self):
        """gst-launch-1.0 playing the same file into the same kind of sink: GStreamer's own floor."""
        sink = os.path.join(self.desktop.home, "gst-sound.raw")
        self.gst = self.desktop.start(["gst-launch-1.0", "-q", "playbin", "uri=file://" + self.tone,
                                       "audio-sink=" + self.sink_description + sink])
        return wait_for(lambda: os.path.exists(sink) and os.path.getsize(sink) > 0, 15)

    def clock_shown(self):
        self.button(150)  # b7
        return wait_for(lambda: mapped_named(self.desktop, "Часы"), 10)

    def clock_hidden(self):
        clock = mapped_named(self.desktop, "Часы")
        if clock:
            self.desktop.click(clock[1]["x"] + 48, clock[1]["y"] + 48)  # the face
            wait_for(lambda: not mapped_named(self.desktop, "Часы"), 10)


HEADER = ("| state | program | wake-ups/s | plain | CPU % | plain | PSS MiB | plain | private dirty MiB | plain "
          "| USS MiB* | plain |\n|---|---|---|---|---|---|---|---|---|---|---|---|")


def row(label, program, v, p):
    """One table row: a program's figures beside the plain window's of the same seconds."""
    if p is None:
        return "| %s | %s | %.2f | | %.3f | | %.1f | | %.1f | | %.1f | |" % (
            label, program, v.wakeups, v.cpu, v.pss / 1024, v.dirty / 1024, v.uss / 1024)
    return "| %s | %s | %.2f | %.2f | %.3f | %.3f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |" % (
        label, program, v.wakeups, p.wakeups, v.cpu, p.cpu, v.pss / 1024, p.pss / 1024,
        v.dirty / 1024, p.dirty / 1024, v.uss / 1024, p.uss / 1024)


def report(label, runs, figures, names, extra=()):
    """Rows for every Vorn measured (each beside the first desktop's plain window), then the
    threads that woke."""
    plain = figures[runs[0].plain.pid]
    for run, name in zip(runs, names):
        print(row(label, name, figures[run.vorn.proc.pid], plain), flush=True)
    for pid, name in extra:
        print(row(label, name, figures[pid], None), flush=True)
    for run, name in zip(runs, names):
        breakdown.append("%s, %s: %s" % (label, name, figures[run.vorn.proc.pid].threads_text()))
    for pid, name in extra:
        breakdown.append("%s, %s: %s" % (label, name, figures[pid].threads_text()))


breakdown = []

CONKY_SECONDS = """conky.config = {
    out_to_x = true, out_to_console = false, own_window = true, own_window_type = 'normal',
    double_buffer = true, update_interval = 1.0, background = false,
}
conky.text = [[${time %H:%M:%S}]]
"""


class Peers:
    """Other programs of the desktop, each on a desktop of its own without a tray host (so that
    the panels that have one take it), measured in the same seconds as Vorn: the docks and panels
    at rest, tint2 with its clock of minutes, conky with a clock of seconds."""

    KINDS = [
        ("plank", ["plank"]),
        ("lxqt-panel", ["lxqt-panel"]),
        ("tint2 with a clock", ["tint2"]),
        ("xfce4-panel", ["xfce4-panel"]),
        ("conky with a seconds clock", ["conky", "-c", "CONF"]),
    ]

    def __init__(self):
        self.desktops = []
        self.running = []
        missing = []
        for name, argv in self.KINDS:
            if not shutil.which(argv[0]):
                missing.append(argv[0])
                continue
            desktop = Desktop(tray=False)
            self.desktops.append(desktop)
            conf = os.path.join(desktop.home, "conky.conf")
            with open(conf, "w") as f:
                f.write(CONKY_SECONDS)
            if argv[0] == "xfce4-panel":
                # Its first start asks which panel to make: the default one, without asking.
                xfce = os.path.join(desktop.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
                os.makedirs(xfce, exist_ok=True)
                subprocess.run(["cp", "/etc/xdg/xfce4/panel/default.xml", os.path.join(xfce, "xfce4-panel.xml")],
                               stderr=subprocess.DEVNULL)
            proc = desktop.start([conf if a == "CONF" else a for a in argv], cwd=desktop.home)
            self.running.append((proc, name))
        if missing:
            print("(peers not installed, left out: %s; scripts/setup.sh --bench installs them)" % ", ".join(missing))
        time.sleep(10.0)  # each has drawn itself and settled (tint2 takes a few seconds)
        self.running = [(p, n) for p, n in self.running if p.poll() is None]

    def extra(self):
        return [(p.pid, n) for p, n in self.running if p.poll() is None]

    def close(self):
        # Each desktop ends the programs it started.
        for d in self.desktops:
            d.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=float, default=60.0, help="length of each measure")
    ap.add_argument("--sleep", choices=("both", "on", "off"), default="both")
    ap.add_argument("--soak-minutes", type=float, default=0.0, help="clock shown this long, RSS growth")
    ap.add_argument("--start-rounds", type=int, default=21)
    ap.add_argument("--skip-start", action="store_true", help="measure no start-up")
    ap.add_argument("--compare", metavar="BUILD_DIR[,NAME=VALUE...]", action="append", default=[],
                    help="a Vorn from another build folder (. for this one), with these variables in its "
                         "environment, measured beside in the same seconds; may be given more than once")
    ap.add_argument("--peers", action="store_true",
                    help="measure plank, lxqt-panel, tint2, xfce4-panel and conky with a seconds clock beside")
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

    if not args.skip_start:
        to_map, to_top, plain_start, paired, n = start_up(args.start_rounds)
        print("start-up, %d pairs, the first of each pair alternating: the panel's first map %.1f ms "
              "(median), the panel fully on the screen (Top 0 after its slide) %.1f ms; the plain Qt window "
              "mapped %.1f ms; median of the paired ratios of the maps %.2f" % (
                  n, to_map * 1000, to_top * 1000, plain_start * 1000, paired))
        first, handover = activate_times(max(5, args.start_rounds // 2))
        print("vorn --activate: with no copy running, the panel mapped after %.1f ms (median); while one runs, "
              "the start that asks it exits after %.1f ms" % (first * 1000, handover * 1000))
    print()
    print("(%.0f s a state; the load average at the start: %s)" % (args.seconds, os.getloadavg()[0]))
    print(HEADER)
    modes = ("off", "on") if args.sleep == "both" else (args.sleep,)
    for mode in modes:
        state = "sleeping" if mode == "on" else "ticking (VORN_TIMER_SLEEP=off)"
        builds = [(BUILD, {}, "Vorn")]
        for spec in args.compare:
            folder, *pairs = spec.split(",")
            builds.append((BUILD if folder == "." else folder, dict(p.split("=", 1) for p in pairs),
                           "Vorn from %s" % spec))
        runs = []
        peers = None
        try:
            for build, extra_env, _ in builds:
                runs.append(Run(mode, build, extra_env))
            if args.peers:
                peers = Peers()

            def beside():
                return peers.extra() if peers else []
            names = [name for _, _, name in builds]
            pids = [pid for run in runs for pid in run.pids()]
            for run in runs:
                run.open_and_close_every_accessory()
            time.sleep(2.0)  # whatever was started by the last click settles
            others = sharers(runs[0].vorn.proc.pid, set(pids))
            if others:
                print("(USS is low while %d other processes map Vorn's libraries: %s)" % (
                    len(others), ", ".join(sorted(set(others)))), flush=True)
            report("%s, at rest after the intro and every accessory" % state, runs,
                   measure(pids + [p for p, _ in beside()], args.seconds), names, beside())
            if all([run.clock_shown() for run in runs]):
                # What one update a second costs Qt itself: a plain window whose text changes.
                ticking = runs[0].desktop.start(PLAIN + ["--tick"], cwd=runs[0].desktop.home)
                wait_for(lambda: mapped_named(runs[0].desktop, PLAIN_TITLE + " ticking"), 20)
                shown_beside = [(ticking.pid, "plain Qt window, its text changed once a second")] + beside()
                report("%s, the clock shown" % state, runs,
                       measure(pids + [p for p, _ in shown_beside], args.seconds), names, shown_beside)
                ticking.terminate()
                ticking.wait(10)
                if args.soak_minutes > 0 and mode == "on":
                    before = sample(runs[0].vorn.proc.pid)
                    figures = measure(pids, args.soak_minutes * 60)
                    print("RSS growth over %.0f min with the clock shown: %d KiB" % (
                        args.soak_minutes, figures[runs[0].vorn.proc.pid].rss - before), flush=True)
            for run in runs:
                run.clock_hidden()
            for run in runs:
                run.note_typed()
            time.sleep(1.0)
            report("%s, the note blinking" % state, runs,
                   measure(pids + [p for p, _ in beside()], args.seconds), names, beside())
            for run in runs:
                run.note_typed(read=True)
            if all([run.file_playing(args.seconds) for run in runs]):
                gst = runs[0].gstreamer_playing()
                time.sleep(1.0)
                extra = [(runs[0].gst.pid, "gst-launch-1.0 playbin, same file and sink")] if gst else []
                report("%s, a file playing, player hidden" % state, runs,
                       measure(pids + [p for p, _ in extra], args.seconds), names, extra)
            else:
                print("| %s, a file playing | (the file did not play) |" % state)
        finally:
            if peers:
                peers.close()
            for run in runs:
                run.close()
    print()
    print("* USS counts only the pages no other process maps: it falls while other programs that use "
          "the same libraries run (the tests, a second Vorn); PSS and private dirty memory do not.")
    print()
    print("Wake-ups a second by thread (those of at least 0.05/s):")
    for line in breakdown:
        print("- " + line)


if __name__ == "__main__":
    main()
