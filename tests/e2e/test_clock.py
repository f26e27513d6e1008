"""The clock on a real desktop: b7 shows it; its black ground is see-through and lets clicks
through to the window beneath, and a click on the face hides it."""

import os
import select
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import DesktopTest, matrix_rows, wait_for, main  # noqa: E402

BROWN = (51, 17, 0)
ORANGE_DIGITS = (240, 80, 0)
BLUE = (51, 102, 153)
BENEATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "beneath.py")


def gtk_python():
    """A python3 with the GTK 3 bindings: Debian's own, or the first on PATH."""
    for python in ("/usr/bin/python3", shutil.which("python3")):
        if python and subprocess.run([python, "-c", "import gi; gi.require_version('Gtk', '3.0'); "
                                      "from gi.repository import Gtk"], capture_output=True).returncode == 0:
            return python
    return None


class ClockOnTheDesktop(DesktopTest):
    tray = False

    def setUp(self):
        super().setUp()
        self.python = gtk_python()
        if self.python is None:
            self.skipTest("no python3 with GTK 3 bindings (python3-gi, gir1.2-gtk-3.0) for the window beneath")

    def beneath(self, x, y, w, h):
        """A blue window that reports its presses, below where the clock will show."""
        proc = self.desktop.start([self.python, BENEATH, str(x), str(y), str(w), str(h), "#336699"],
                                  stdout=subprocess.PIPE)
        self.addCleanup(proc.kill)
        self.assertTrue(wait_for(lambda: self.desktop.pixel(x + w // 2, y + h // 2) == BLUE, 15),
                        "the window beneath did not show")
        return proc

    @staticmethod
    def presses(proc):
        """The presses the window beneath has reported so far."""
        text = getattr(proc, "text_so_far", "")
        while select.select([proc.stdout], [], [], 0)[0]:
            chunk = os.read(proc.stdout.fileno(), 4096).decode()
            if not chunk:
                break
            text += chunk
        proc.text_so_far = text
        return [line for line in text.splitlines() if line.startswith("press")]

    def test_see_through_ground_and_clicks(self):
        beneath = self.beneath(760, 60, 264, 260)
        vorn, g = self.start_woken()
        b7 = (g["x"] + 150 + 12, g["y"] + 12)
        self.desktop.click(*b7)
        clock = wait_for(lambda: self.desktop.mapped_window("Часы"), 10)
        self.assertIsNotNone(clock, "the clock did not appear")
        c = clock[1]
        at = lambda x, y: self.desktop.pixel(c["x"] + x, c["y"] + y)  # noqa: E731
        # At once the see-through ground shows the window beneath, with no shadow a compositing
        # manager drew for the rectangle of a window mapped before it was shaped (metacity).
        self.assertTrue(wait_for(lambda: at(20, 48) == BROWN, 10), "the face did not show")
        self.desktop.screenshot("clock-first-%s.png" % self.wm)
        for x, y in ((150, 50), (1, 98), (170, 95), (120, 10)):
            self.assertEqual(at(x, y), BLUE, "at %d,%d" % (x, y))
        # Designed at Left 1074, off this screen: moved on just far enough at its first showing.
        self.assertEqual((c["x"], c["y"], c["w"], c["h"]), (1024 - 177, 115, 177, 100))

        # The black ground and the face picture's white corner show the window beneath.
        self.assertTrue(wait_for(lambda: at(150, 50) == BLUE and at(1, 98) == BLUE, 10), (at(150, 50), at(1, 98)))
        # The seconds in orange, on the window's black: see-through around the digits.
        self.assertIsNotNone(wait_for(lambda: self.desktop.find_colour(ORANGE_DIGITS, c["x"] + 32, c["y"] + 56, 24, 13), 5))
        self.assertEqual(at(32, 56), BLUE, "the label's ground is the window's black, which is see-through")
        # Once a second a face-colour stroke runs from the centre to column 100; beyond the disc
        # it paints the see-through ground, where it stays until the next repaint.
        self.assertIsNotNone(wait_for(lambda: self.desktop.find_colour(BROWN, c["x"] + 94, c["y"] + 25, 6, 66), 5),
                             "no seconds marker beside the face")
        self.desktop.screenshot("clock.png")

        # A click on the see-through ground goes to the window beneath; the clock stays.
        self.desktop.click(c["x"] + 150, c["y"] + 50)
        self.assertTrue(wait_for(lambda: self.presses(beneath), 10) == ["press %d %d" % (c["x"] + 150, c["y"] + 50)],
                        "the window beneath got no press")
        self.assertTrue(self.desktop.geometry(clock[0])["mapped"])

        # A click on the face hides the clock, and nothing reaches the window beneath.
        self.desktop.click(c["x"] + 20, c["y"] + 48)
        self.assertTrue(wait_for(lambda: not self.desktop.geometry(clock[0])["mapped"], 10), "the clock stayed")
        self.assertEqual(len(self.presses(beneath)), 1, "the face's click reached the window beneath")
        self.assertEqual(at(20, 48), BLUE)

        # Shown again: the face without old strokes, the label with the last tick's seconds.
        self.desktop.click(*b7)
        self.assertTrue(wait_for(lambda: self.desktop.geometry(clock[0])["mapped"] and at(20, 48) == BROWN, 10))
        self.assertEqual(vorn.error_boxes(), [])


matrix_rows(ClockOnTheDesktop, globals())
del ClockOnTheDesktop


if __name__ == "__main__":
    main()
