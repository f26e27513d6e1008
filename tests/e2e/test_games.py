"""The games column on a real desktop: b4 slides it in from the right edge, as close to the edge
as the window manager lets a managed window start, and its first cell closes it. A row for each
window manager of the matrix: they differ in where they let it start."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import DesktopTest, matrix_rows, wait_for, main  # noqa: E402

SCREEN_WIDTH = 1024
# openbox keeps 10 pixels of a managed window's frame on the screen: mapped at Left 1024, the
# column shows at 1014 and slides in from there. fluxbox first puts a new window where it finds
# room, and then lets it go where it was asked, beyond the edge. The others map a new window
# wholly on the screen: the column appears at its end place at once.
STARTS_OFF_SCREEN = {"openbox", "fluxbox"}


class GamesColumn(DesktopTest):
    tray = False

    def b4(self, g):
        self.desktop.click(g["x"] + 75 + 12, g["y"] + 12)

    def frame(self):
        wins = self.desktop.windows_named("Main")
        return self.desktop.frame(wins[0]) if wins else None

    def slide(self):
        """The frame's left edge, looked at as often as the tools allow, until it has stayed put
        with its right edge at the screen's edge."""
        seen = []

        def settled():
            f = self.frame()
            # Where the manager first put it before it went where it was asked (fluxbox) is not
            # a step of the slide.
            if f and f[1] == 150:
                if not seen or seen[-1] != f[0]:
                    seen.append(f[0])
                elif SCREEN_WIDTH - 2 < f[0] + f[2] <= SCREEN_WIDTH:
                    return f
            return None
        f = wait_for(settled, 15, step=0)
        self.assertIsNotNone(f, "the column did not settle at the right edge: %s" % seen)
        return seen, f

    def check_slide(self, seen, f):
        left, top, width, height = f
        self.assertEqual((width - (f[2] - 100), top), (100, 150), f)  # client 100 wide; frame at Top 150
        self.assertEqual(seen, sorted(seen, reverse=True), "it only ever moves left")
        if self.wm in STARTS_OFF_SCREEN:
            # It first showed with only a sliver on the screen, and then came in step by step.
            self.assertGreater(seen[0], SCREEN_WIDTH - width // 2, seen)
            self.assertGreaterEqual(len(seen), 5, seen)
        else:
            self.assertEqual(seen, [left], "placed on the screen at once")
        # Flush with the edge, or one pixel inside it when the slide's steps do not meet it.
        self.assertIn(SCREEN_WIDTH - (left + width), (0, 1), f)

    def test_b4_slides_the_column_in_and_its_first_cell_closes_it(self):
        vorn, g = self.start_woken()
        self.b4(g)
        seen, f = self.slide()
        self.check_slide(seen, f)
        self.assertEqual(SCREEN_WIDTH - (f[0] + f[2]), f[2] % 2, "flush when the outer width is even")
        self.desktop.screenshot("games-%s.png" % self.wm)

        # b4 again while shown: it jumps back towards the edge and slides in again.
        self.b4(g)
        seen, f2 = self.slide()
        self.assertEqual(f2[1], 150)
        if self.wm in STARTS_OFF_SCREEN:
            self.assertGreater(seen[0], f[0])

        # The first cell only closes the window; b4 brings it back, from the edge, at Top 150.
        client = self.desktop.geometry(self.desktop.windows_named("Main")[0])
        self.desktop.click(client["x"] + 25, client["y"] + 25)
        self.assertTrue(wait_for(lambda: self.frame() is None, 10), "img1 did not close the column")
        self.b4(g)
        seen, f3 = self.slide()
        self.check_slide(seen, f3)
        self.assertEqual(vorn.error_boxes(), [])

    def test_a_game_that_is_not_there_closes_the_column_silently(self):
        vorn, g = self.start_woken()
        self.b4(g)
        self.slide()
        client = self.desktop.geometry(self.desktop.windows_named("Main")[0])
        self.desktop.click(client["x"] + 75, client["y"] + 25)  # img2
        self.assertTrue(wait_for(lambda: self.frame() is None, 10), "img2 did not close the column")
        self.assertEqual(vorn.error_boxes(), [])
        self.assertIsNone(vorn.proc.poll())


matrix_rows(GamesColumn, globals())
del GamesColumn

if __name__ == "__main__":
    main()
