"""A real desktop for end-to-end tests: Xvfb, openbox, a tray host and a session bus, with
xdotool as the user's hand. Every wait is bounded; nothing here sleeps a fixed time alone."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ.get("VORN_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
VORN = os.path.join(BUILD, "Vorn")
VORN_REG = os.path.join(BUILD, "vorn-reg")
SHOTS = os.path.join(BUILD, "e2e-shots")
PRODUCT_KEY = r"HKCU\Software\Tarvek Olmund\Vorn"

# Reports on the program's stderr that fail a test: a sanitizer's, and the timers' check mode's
# for a tick that a sleeping timer would have missed.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "A sleeping timer of")

NEEDED = ["Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "xprop", "import", "dbus-daemon"]
STATUS_NOTIFIER_WATCHER = ["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                           "--object-path", "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                           "org.kde.StatusNotifierWatcher"]


# The window managers the end-to-end tests know, and how each is started. The panel, games and
# clock cases run under each of them as rows of a matrix (matrix_rows).
WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    "icewm": ["icewm"],
    "xfwm4": ["xfwm4"],  # with its compositor, which it starts by default
    "kwin_x11": ["kwin_x11"],
    "metacity": ["metacity"],
    "fluxbox": ["fluxbox"],
}
# Rows run without VORN_E2E_WMS; it names others, space-separated (the matrix's own ctest entries).
DEFAULT_MANAGERS = ("openbox", "icewm")


def matrix_managers():
    names = os.environ.get("VORN_E2E_WMS", "").split()
    return names or list(DEFAULT_MANAGERS)


def matrix_rows(base, namespace, managers=None):
    """Makes a test class <base>Under<Manager> for each manager of the matrix that the run asks
    for (and, with managers, that the case is for), with wm set; returns their names."""
    made = []
    for wm in matrix_managers():
        if managers is not None and wm not in managers:
            continue
        name = "%sUnder%s" % (base.__name__, "".join(part.capitalize() for part in wm.split("_")))
        namespace[name] = type(name, (base,), {"wm": wm, "matrix_row": True, "__module__": base.__module__})
        made.append(name)
    return made


def missing_tools():
    return [t for t in NEEDED if shutil.which(t) is None]


# Longer than the double-click time of the toolkit and of the tray hosts.
DOUBLE_CLICK_GAP = 0.6


def wait_for(predicate, timeout=15.0, step=0.05):
    """The one way tests wait: looks every step seconds until predicate() gives a true value, and
    returns its last value, also when the time is up. Never sleep a fixed time and then look."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(step)


class Desktop:
    """One X server with a window manager, optionally a tray host, and a private session."""

    def __init__(self, tray=True, size="1024x768", wm="openbox", timer_sleep="on"):
        self.procs = []
        self.last_press = 0.0
        self.home = tempfile.mkdtemp(prefix="vorn-e2e-")
        for d in ("config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(self.home, d))
        os.chmod(os.path.join(self.home, "runtime"), 0o700)
        self.env = dict(os.environ)
        for k in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(k, None)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "VORN_REGISTRY": os.path.join(self.home, "config", "vorn", "registry.db"),
            "LC_ALL": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            # Set by hand, VORN_TIMER_SLEEP takes precedence.
            "VORN_TIMER_SLEEP": os.environ.get("VORN_TIMER_SLEEP", timer_sleep),
        })
        # A sanitizer build writes its reports here (one file per process), where they cannot be
        # lost with a closed stderr; any report fails the test (check_sanitizers).
        self.sanitizer_dir = os.path.join(self.home, "sanitizer")
        os.makedirs(self.sanitizer_dir)
        for var, name in (("ASAN_OPTIONS", "asan"), ("UBSAN_OPTIONS", "ubsan")):
            options = [o for o in self.env.get(var, "").split(":") if o]
            self.env[var] = ":".join(options + ["log_path=" + os.path.join(self.sanitizer_dir, name)])
        self.programs = []
        r, w = os.pipe()
        # -noreset: by default the server resets whenever its last client leaves, and a client
        # that connects meanwhile (the window manager, while a look with xprop ends) is turned away.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, timeout=20)
        lines = bus.stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = lines[0]
        self.bus_pid = int(lines[1])
        self.wm_log = os.path.join(self.home, "wm.log")
        with open(self.wm_log, "wb") as log:
            self.wm_proc = self.start(WINDOW_MANAGERS.get(wm, [wm]), stdout=log, stderr=subprocess.STDOUT)
        self.wm_running = wait_for(
            lambda: self.wm_proc.poll() is None and "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(["xprop", "-root"]).stdout, 15)
        self.tray = None
        if tray:
            self.start_tray()

    def start(self, argv, **kw):
        opts = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "env": self.env}
        opts.update(kw)
        p = subprocess.Popen(argv, **opts)
        self.procs.append(p)
        return p

    def start_tray(self):
        self.tray = self.start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                "--height", "24", "--SetDockType", "true", "--transparent", "false"])
        wait_for(lambda: "_NET_SYSTEM_TRAY_S0" in self.run(["xprop", "-root"]).stdout or self.tray_selection_owned(), 15)

    def start_lxqt_panel(self):
        """lxqt-panel with its status-notifier area alone: a StatusNotifierItem host that imports
        menus over D-Bus, and no XEmbed tray."""
        conf = os.path.join(self.env["XDG_CONFIG_HOME"], "lxqt")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "panel.conf"), "w") as f:
            f.write("[General]\n__userfile__=true\npanels=panel1\n\n"
                    "[panel1]\nposition=Bottom\nplugins=statusnotifier\npanelSize=32\niconSize=22\n\n"
                    "[statusnotifier]\ntype=statusnotifier\n")
        self.tray = self.start(["lxqt-panel"])
        return wait_for(self.status_notifier_host, 20)

    def status_notifier_host(self):
        out = self.run(STATUS_NOTIFIER_WATCHER + ["IsStatusNotifierHostRegistered"])
        return out.returncode == 0 and "true" in out.stdout

    def status_notifier_items(self):
        return re.findall(r"'([^']+)'", self.run(STATUS_NOTIFIER_WATCHER + ["RegisteredStatusNotifierItems"]).stdout)

    def find_colour(self, colour, x, y, w, h):
        """The centre of the pixels of exactly this colour in the rectangle, or None."""
        out = self.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "txt:-"]).stdout
        pat = r"^(\d+),(\d+): \(%d,%d,%d[,)]" % colour
        hits = [(int(m.group(1)), int(m.group(2))) for m in re.finditer(pat, out, re.M)]
        if not hits:
            return None
        xs, ys = [p[0] for p in hits], [p[1] for p in hits]
        return (x + (min(xs) + max(xs)) // 2, y + (min(ys) + max(ys)) // 2)

    def popups(self, exclude=()):
        """Mapped top-level windows large enough to be a menu of two items: (x, y, w, h) each."""
        found = []
        for depth, wid, name, x, y, w, h in self.tree():
            if depth == 5 and w > 40 and h > 40 and wid not in exclude and (self.geometry(wid) or {}).get("mapped"):
                found.append((x, y, w, h))
        return found

    def new_popups(self, exclude=(), before=(), timeout=10):
        """The menus that opened since `before`, once their geometry has settled: a window may be
        mapped at Qt's default 640 x 480 before it gets its own size."""
        def settled():
            first = set(self.popups(exclude)) - set(before)
            if not first:
                return None
            time.sleep(0.2)
            return first if set(self.popups(exclude)) - set(before) == first else None
        return wait_for(settled, timeout)

    def tray_selection_owned(self):
        out = self.run(["xdotool", "search", "--classname", "trayer"]).stdout.split()
        return bool(out)

    def run(self, argv, **kw):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30, **kw)

    def sanitizer_reports(self):
        """Every sanitizer report written so far, and what the program wrote to stderr around
        one, as one text; empty when there is none."""
        reports = []
        for name in sorted(os.listdir(self.sanitizer_dir)):
            with open(os.path.join(self.sanitizer_dir, name), errors="replace") as f:
                reports.append("%s:\n%s" % (name, f.read()))
        for program in self.programs:
            text = program.stderr_text()
            if any(mark in text for mark in SANITIZER_MARKS):
                reports.append("stderr of Vorn:\n" + text)
        return "\n".join(reports)

    def check_sanitizers(self):
        """Ends every program still running (by SIGTERM, so that the leak check runs) and
        fails on any report."""
        for program in self.programs:
            program.stop()
        return self.sanitizer_reports()

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(5)
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except (ProcessLookupError, AttributeError):
            pass
        shutil.rmtree(self.home, ignore_errors=True)

    # The store, through the user's own tool.
    def reg(self, *args):
        return self.run([VORN_REG] + list(args))

    def flag(self):
        out = self.reg("query", PRODUCT_KEY, "/v", "main")
        if out.returncode != 0:
            return None
        m = re.search(r"main\s+REG_SZ\s*(.*)$", out.stdout, re.M)
        return m.group(1).strip() if m else None

    # Windows.
    def mapped_window(self, name):
        """(window id, geometry) of the mapped window with this title, or None."""
        wins = self.windows_named(name)
        geo = self.geometry(wins[0]) if wins else None
        return (wins[0], geo) if geo and geo["mapped"] else None

    def active_window_named(self, name):
        active = self.run(["xdotool", "getactivewindow"]).stdout.strip()
        return int(active) if active and int(active) in self.windows_named(name) else None

    def windows_named(self, name):
        out = self.run(["xdotool", "search", "--name", "^" + re.escape(name) + "$"]).stdout.split()
        return [int(w) for w in out]

    def managed_windows(self):
        """The windows the window manager manages (_NET_CLIENT_LIST)."""
        out = self.run(["xprop", "-root", "_NET_CLIENT_LIST"]).stdout
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

    def geometry(self, wid):
        out = self.run(["xwininfo", "-id", str(wid)]).stdout
        if not out:
            return None
        g = {}
        for key, pat in (("x", r"Absolute upper-left X:\s+(-?\d+)"), ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                         ("w", r"Width:\s+(\d+)"), ("h", r"Height:\s+(\d+)")):
            m = re.search(pat, out)
            g[key] = int(m.group(1)) if m else None
        g["mapped"] = "IsViewable" in out
        return g

    def frame(self, wid):
        """The outer frame of a managed window (x, y, w, h), from its client geometry and the
        frame extents its window manager announces; None while it is not mapped."""
        g = self.geometry(wid)
        if not g or not g["mapped"]:
            return None
        out = self.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"]).stdout
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        if not m:
            return None
        left, right, top, bottom = (int(v) for v in m.groups())
        return (g["x"] - left, g["y"] - top, g["w"] + left + right, g["h"] + top + bottom)

    def tree(self):
        """(depth, window id, name, x, y, w, h) for every window, from xwininfo -root -tree."""
        rows = []
        out = self.run(["xwininfo", "-root", "-tree"]).stdout
        for line in out.splitlines():
            m = re.match(r"^(\s*)(0x[0-9a-f]+) (.*?): \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)", line)
            if m:
                rows.append((len(m.group(1)), int(m.group(2), 16), m.group(3), int(m.group(8)), int(m.group(9)),
                             int(m.group(4)), int(m.group(5))))
        return rows

    def tray_icon(self):
        """(window, x, y) of the icon docked in trayer, a small child of trayer's window, with
        its middle point; None when none appears in time."""
        def find():
            rows = self.tree()
            for i, (depth, wid, name, x, y, w, h) in enumerate(rows):
                if "trayer" in name.lower() or name == '"panel"':
                    for d2, w2, n2, x2, y2, ww, hh in rows[i + 1:]:
                        if d2 <= depth:
                            break
                        if 8 <= ww <= 64 and 8 <= hh <= 64 and (self.geometry(w2) or {}).get("mapped"):
                            return (w2, x2 + ww // 2, y2 + hh // 2)
            # A window manager's own tray (icewm's, fluxbox's) took the selection before trayer:
            # the program's small window docked there.
            for wid in (int(w) for w in self.run(["xdotool", "search", "--onlyvisible", "--class", "Vorn"]).stdout.split()):
                g = self.geometry(wid)
                if g and g["mapped"] and 8 <= g["w"] <= 64 and 8 <= g["h"] <= 64:
                    return (wid, g["x"] + g["w"] // 2, g["y"] + g["h"] // 2)
            return None
        return wait_for(find, 15)

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, name)
        self.run(["import", "-window", "root", path])
        return path

    def still(self, x, y, w, h, timeout=15):
        """Waits until the rectangle shows the same pixels twice, a quarter second apart (an
        animation has finished); returns whether it did."""
        def grab():
            return subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "rgb:-"],
                                  env=self.env, capture_output=True, timeout=30).stdout
        def unchanged():
            first = grab()
            time.sleep(0.25)
            return bool(first) and grab() == first
        return wait_for(unchanged, timeout)

    def pixel(self, x, y):
        out = self.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"]).stdout
        m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1] if out else "")
        return tuple(int(v) for v in m.groups()) if m else None

    def click(self, x, y, button=1, repeat=1):
        """A click of its own (repeat=2 for a double-click): it comes after the double-click time
        since the last press, so that it never joins the previous click."""
        wait_for(lambda: time.monotonic() - self.last_press > DOUBLE_CLICK_GAP, 2 * DOUBLE_CLICK_GAP, step=0.02)
        self.run(["xdotool", "mousemove", str(x), str(y)])
        args = ["xdotool", "click"]
        if repeat > 1:
            args += ["--repeat", str(repeat), "--delay", "80"]
        self.run(args + [str(button)])
        self.last_press = time.monotonic()


class VornProgram:
    def __init__(self, desktop, program=VORN, args=(), env=None):
        self.desktop = desktop
        # The program's stderr is kept: a sanitizer report or a Qt warning there tells why a
        # test failed.
        self.stderr_path = os.path.join(desktop.home, "vorn-stderr-%d.txt" % len(desktop.programs))
        with open(self.stderr_path, "wb") as err:
            self.proc = desktop.start([program] + list(args), stderr=err, cwd=desktop.home, env=env or desktop.env)
        desktop.programs.append(self)
        self.panel = wait_for(self.own_panel, 20)

    def own_panel(self):
        """This copy's panel window (another copy may run beside it), or None."""
        out = self.desktop.run(["xdotool", "search", "--all", "--pid", str(self.proc.pid), "--name", "^Привет!$"]).stdout.split()
        return int(out[0]) if out else None

    def stderr_text(self):
        try:
            with open(self.stderr_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def panel_geometry(self):
        return self.desktop.geometry(self.panel)

    def wake(self):
        """Waits for the panel at the top edge, clicks LOAD and waits until the intro has grown the
        first row past the middle of its buttons; returns the panel's geometry."""
        if not wait_for(lambda: self.panel_geometry()["y"] == 0, 15):
            return None
        g = self.panel_geometry()
        self.desktop.click(g["x"] + 80 + 37, g["y"] + 22 + 17)  # LOAD
        # The tip of b5's triangle, right of its middle.
        grown = wait_for(lambda: self.desktop.pixel(g["x"] + 100 + 20, g["y"] + 12) == (255, 85, 0), 15)
        return g if grown else None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(15)

    def error_boxes(self):
        # Message and error boxes are captioned with the title, "Vorn".
        return [w for w in self.desktop.windows_named("Vorn") if (self.desktop.geometry(w) or {}).get("mapped")]


class DesktopTest(unittest.TestCase):
    tray = True
    wm = "openbox"
    matrix_row = False  # a row of the window-manager matrix (matrix_rows)

    def setUp(self):
        if os.environ.get("VORN_E2E_WMS") and not self.matrix_row:
            self.skipTest("a run of the window-manager matrix runs its rows alone")
        program = WINDOW_MANAGERS.get(self.wm, [self.wm])[0]
        if self.matrix_row and shutil.which(program) is None:
            self.skipTest("%s is not installed (scripts/setup.sh --tests --wm-matrix installs it)" % program)
        gone = missing_tools() + ([program] if shutil.which(program) is None else [])
        if gone:
            self.skipTest("missing: " + ", ".join(gone))
        if not os.path.exists(VORN):
            self.skipTest("the program is not built: " + VORN)
        # The timers in check mode, as in the behaviour tests: a tick that a sleeping timer would
        # have missed fails the test.
        self.desktop = Desktop(tray=self.tray, wm=self.wm, timer_sleep="check")
        self.addCleanup(self.desktop.close)
        self.addCleanup(self.fail_on_sanitizer_reports)
        if not self.desktop.wm_running:
            with open(self.desktop.wm_log, errors="replace") as f:
                said = " ".join(f.read().split()[-40:])
            if self.matrix_row:
                self.skipTest("%s cannot start here: %s" % (self.wm, said or "it said nothing"))
            self.fail("%s did not start: %s" % (self.wm, said))

    def fail_on_sanitizer_reports(self):
        reports = self.desktop.check_sanitizers()
        if reports:
            self.fail("sanitizer report:\n" + reports)

    def start_shown(self):
        """The program, with the stored flag saying the panel is shown."""
        self.assertEqual(self.desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f").returncode, 0)
        vorn = VornProgram(self.desktop)
        self.assertIsNotNone(vorn.panel, "the panel window never appeared")
        self.addCleanup(vorn.stop)
        return vorn

    def start_woken(self):
        """The program with its panel shown and the intro run; returns it and the panel's geometry."""
        vorn = self.start_shown()
        g = vorn.wake()
        self.assertIsNotNone(g, "the intro did not run")
        return vorn, g


def main():
    import sys
    result = unittest.main(exit=False, verbosity=2).result
    passed = result.testsRun - len(result.failures) - len(result.errors) - len(result.skipped)
    print("%d passed, %d failed, %d skipped" % (passed, len(result.failures) + len(result.errors), len(result.skipped)))
    if not result.wasSuccessful():
        sys.exit(1)
    # Everything skipped (no X tools here): ctest reports the test as skipped, not passed.
    sys.exit(77 if result.testsRun and len(result.skipped) == result.testsRun else 0)
