"""The end of a desktop session on a real desktop: SIGTERM, SIGINT and SIGHUP end the program at
once even while one of its boxes, dialogs or menus is open, with exit status 0 and nothing stored
lost."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import DesktopTest, VornProgram, PRODUCT_KEY, wait_for, main  # noqa: E402

# The program ends within a second; a build with sanitizers spends longer on its leak check at
# the end, so it is given more.
WITHIN = 10.0 if os.environ.get("ASAN_OPTIONS") else 1.0
PLAYER_LEFT = 580


class EndOfSession(DesktopTest):
    def end_and_time(self, vorn, sig=signal.SIGTERM):
        t0 = time.monotonic()
        vorn.proc.send_signal(sig)
        ended = wait_for(lambda: vorn.proc.poll() is not None, WITHIN, step=0.01)
        elapsed = time.monotonic() - t0
        self.assertTrue(ended, "still running %.1f s after the signal" % elapsed)
        self.assertEqual(vorn.proc.returncode, 0)
        return elapsed

    def test_an_error_box_open(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(sig).name):
                # A number where the flag's text should be: the panel's paint raises the store's
                # error, and its box stays open.
                self.assertEqual(self.desktop.reg("add", PRODUCT_KEY, "/v", "main", "/t", "REG_DWORD", "/d", "1", "/f").returncode, 0)
                vorn = VornProgram(self.desktop)
                self.assertIsNotNone(vorn.panel)
                self.assertTrue(wait_for(vorn.error_boxes, 10), "no error box")
                self.end_and_time(vorn, sig)
                self.assertEqual(vorn.error_boxes(), [])
                self.desktop.programs.remove(vorn)
                out = self.desktop.reg("query", PRODUCT_KEY, "/v", "main")
                self.assertIn("REG_DWORD    0x1", out.stdout, "the stored value is as it was")

    def test_a_file_dialog_open(self):
        vorn, g = self.start_woken()
        self.desktop.click(g["x"] + 100 + 12, g["y"] + 12)  # b5: the player
        self.assertTrue(wait_for(lambda: (self.desktop.geometry((self.desktop.windows_named("play") or [0])[0]) or {}).get("y") == 0, 10))
        self.desktop.click(PLAYER_LEFT + 166, 12)  # Image7: the open dialog
        self.assertTrue(wait_for(lambda: self.desktop.mapped_window("Open"), 15), "no open dialog")
        self.end_and_time(vorn)
        self.assertEqual(self.desktop.flag(), "1")

    def test_the_tray_menu_open(self):
        vorn = self.start_shown()
        icon = self.desktop.tray_icon()
        self.assertIsNotNone(icon)
        before = self.desktop.popups()
        self.desktop.click(icon[1], icon[2], button=3)
        self.assertTrue(self.desktop.new_popups(exclude=(vorn.panel,), before=before), "no menu")
        self.end_and_time(vorn)
        self.assertEqual(self.desktop.flag(), "1")


if __name__ == "__main__":
    main()
