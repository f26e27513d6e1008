"""One panel per desktop login: a start with --activate shows the panel of the copy that already
runs, over the desktop's session bus, and a start without it still starts another copy."""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import VORN, Desktop, DesktopTest, VornProgram, PRODUCT_KEY, wait_for, main  # noqa: E402

BUS_NAME = "org.tarvekolmund.Vorn"


class OnePanelPerLogin(DesktopTest):
    def name_owner(self):
        """The unique bus name of the process that holds the program's name, or None."""
        out = self.desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                "--object-path", "/org/freedesktop/DBus", "--method",
                                "org.freedesktop.DBus.GetNameOwner", BUS_NAME])
        return out.stdout.strip() if out.returncode == 0 else None

    def name_holder_pid(self):
        owner = self.name_owner()
        if not owner:
            return None
        out = self.desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                "--object-path", "/org/freedesktop/DBus", "--method",
                                "org.freedesktop.DBus.GetConnectionUnixProcessID", owner.strip("(',)")])
        digits = "".join(c for c in out.stdout.split()[-1] if c.isdigit()) if out.returncode == 0 else ""
        return int(digits) if digits else None

    def start(self, *args, env=None):
        vorn = VornProgram(self.desktop, args=args, env=env)
        self.addCleanup(vorn.stop)
        self.assertIsNotNone(vorn.panel, "the panel window never appeared")
        return vorn

    def start_expecting_exit(self, *args, env=None):
        """A start that should hand over to the running copy: its exit code, or None while it
        still runs after the bound."""
        p = self.desktop.start([VORN] + list(args), cwd=self.desktop.home, env=env or self.desktop.env)
        try:
            return p.wait(20)
        except subprocess.TimeoutExpired:
            p.terminate()
            p.wait(15)
            return None

    def test_a_second_start_with_activate_shows_the_first_copys_panel_and_exits(self):
        # The panel stored as hidden: the first copy hides it at its first paint.
        self.assertEqual(self.desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "0", "/f").returncode, 0)
        first = self.start("--activate")
        self.assertTrue(wait_for(lambda: self.name_holder_pid() == first.proc.pid, 15), "the first copy never held the name")
        self.assertTrue(wait_for(lambda: not first.panel_geometry()["mapped"], 10), "the panel did not hide itself")

        self.assertEqual(self.start_expecting_exit("--activate"), 0)
        self.assertTrue(wait_for(lambda: first.panel_geometry()["mapped"], 10), "the first copy's panel was not shown")
        self.assertTrue(wait_for(lambda: self.desktop.flag() == "1", 5), self.desktop.flag())
        self.assertTrue(wait_for(lambda: first.panel_geometry()["y"] == 0, 15), first.panel_geometry())
        self.desktop.screenshot("activated-panel.png")
        # One panel, that of the first copy, which still runs.
        self.assertEqual(self.desktop.windows_named("Привет!"), [first.panel])
        self.assertIsNone(first.proc.poll())
        self.assertEqual(first.error_boxes(), [])

        # Shown once more while shown: nothing changes but the flag, which stays "1".
        self.assertEqual(self.start_expecting_exit("--activate"), 0)
        self.assertEqual(self.desktop.windows_named("Привет!"), [first.panel])
        self.assertEqual(self.desktop.flag(), "1")

    def test_a_start_without_the_option_gives_a_second_copy(self):
        first = self.start("--activate")
        self.assertTrue(wait_for(lambda: self.name_holder_pid() == first.proc.pid, 15))
        second = self.start()
        self.assertNotEqual(second.panel, first.panel)
        self.assertEqual(sorted(self.desktop.windows_named("Привет!")), sorted([first.panel, second.panel]))
        self.assertIsNone(first.proc.poll())
        self.assertIsNone(second.proc.poll())
        # The first copy keeps the name; when it ends, the second one takes it over.
        self.assertEqual(self.name_holder_pid(), first.proc.pid)
        self.assertEqual(first.stop(), 0)
        self.assertTrue(wait_for(lambda: self.name_holder_pid() == second.proc.pid, 10), self.name_owner())

    def test_with_no_copy_running_activate_starts_the_panel(self):
        no_bus = dict(self.desktop.env)
        no_bus.pop("DBUS_SESSION_BUS_ADDRESS")
        for name, env in (("a bus with no holder of the name", None), ("no bus at all", no_bus)):
            with self.subTest(name):
                self.assertIsNone(self.name_owner())
                vorn = self.start("--activate", env=env)
                self.assertIsNone(vorn.proc.poll())
                self.assertEqual(self.name_holder_pid(), vorn.proc.pid if env is None else None)
                self.assertEqual(vorn.stop(), 0)
                self.assertTrue(wait_for(lambda: self.name_owner() is None, 10))

    def test_only_a_copy_on_the_same_display_is_asked(self):
        first = self.start("--activate")
        self.assertTrue(wait_for(lambda: self.name_holder_pid() == first.proc.pid, 15))
        # The same display, named with its screen, and through its socket by name.
        for spelled in (self.desktop.env["DISPLAY"] + ".0", "unix" + self.desktop.env["DISPLAY"]):
            same = dict(self.desktop.env, DISPLAY=spelled)
            self.assertEqual(self.start_expecting_exit("--activate", env=same), 0, spelled)
        # The user logged in on a second X server, whose session shares the user's one bus.
        other = Desktop(tray=False)
        self.addCleanup(other.close)
        self.addCleanup(lambda: self.assertEqual(other.check_sanitizers(), ""))
        shared_bus = dict(other.env, DBUS_SESSION_BUS_ADDRESS=self.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        second = VornProgram(other, args=["--activate"], env=shared_bus)
        self.assertIsNotNone(second.panel, "no panel of its own on the second display")
        self.assertIsNone(second.proc.poll())
        self.assertEqual(self.desktop.windows_named("Привет!"), [first.panel])
        self.assertEqual(self.name_holder_pid(), first.proc.pid)

    def test_a_copy_that_does_not_answer_does_not_stop_a_new_start(self):
        hung = self.start("--activate")
        self.assertTrue(wait_for(lambda: self.name_holder_pid() == hung.proc.pid, 15))
        os.kill(hung.proc.pid, signal.SIGSTOP)
        self.addCleanup(lambda: hung.proc.poll() is None and os.kill(hung.proc.pid, signal.SIGCONT))
        # The new start waits for an answer, gives up, and starts its own panel.
        new = self.start("--activate")
        self.assertNotEqual(new.panel, hung.panel)
        self.assertIsNone(new.proc.poll())
        os.kill(hung.proc.pid, signal.SIGCONT)
        self.assertEqual(hung.stop(), 0)
        self.assertEqual(new.stop(), 0)


if __name__ == "__main__":
    main()
