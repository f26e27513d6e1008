"""Error boxes on a real desktop: a box raised while a page comes in shows over the page as filled
so far, and however a box goes (the user's OK, Return, Escape, the window manager's close, a
key sent by a tool, another program taking it off the screen), the same message comes again."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import DesktopTest, PRODUCT_KEY, wait_for, main  # noqa: E402

# Tabs of the settings window, from its client area's top left corner.
GENERAL_TAB = (30, 11)
SLOTS_TAB = (316, 11)  # "Main окно": reads the quick-launch slots as it comes in
GAMES_TAB = (440, 11)  # "Гейм окно": an empty page


class ErrorBoxes(DesktopTest):
    tray = False

    def setUp(self):
        super().setUp()
        # The third slot's program stored as binary: reading it on the slots' page fails.
        self.assertEqual(self.desktop.reg("add", PRODUCT_KEY + r"\SIN", "/v", "b3", "/t", "REG_BINARY",
                                          "/d", "00ff", "/f").returncode, 0)
        self.vorn, g = self.start_woken()
        self.desktop.click(g["x"] + 25 + 12, g["y"] + 12)  # b2
        shown = wait_for(lambda: self.desktop.mapped_window("Настройки"), 10)
        self.assertIsNotNone(shown, "the settings window did not appear")
        self.settings = shown[1]
        self.addCleanup(self.release_keys)

    def release_keys(self):
        self.desktop.run(["xdotool", "keyup", "Return"])

    def tab(self, at):
        self.desktop.click(self.settings["x"] + at[0], self.settings["y"] + at[1])

    def box_for_the_slots_page(self, away=GENERAL_TAB):
        """Goes to the slots' page (from another one) and returns the error box that comes."""
        self.tab(away)
        self.tab(SLOTS_TAB)
        box = wait_for(self.vorn.error_boxes, 10)
        if not box:
            self.desktop.screenshot("box-did-not-come.png")
        self.assertTrue(box, "no error box for the stored binary value")
        self.assertEqual(len(box), 1)
        return box[0]

    def page(self):
        s = self.settings
        return subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (s["w"], s["h"], s["x"], s["y"]),
                               "-depth", "8", "rgb:-"], env=self.desktop.env, capture_output=True, timeout=30).stdout

    def test_the_page_shows_filled_under_the_box(self):
        box = self.box_for_the_slots_page()
        frame = wait_for(lambda: self.desktop.frame(box), 10)
        self.assertIsNotNone(frame)
        s = self.settings
        self.assertTrue(self.desktop.still(s["x"], s["y"], s["w"], s["h"]))
        under_box = self.page()
        self.desktop.screenshot("box-over-filled-page.png")
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(box), "key", "Return"])
        self.assertTrue(wait_for(lambda: not self.vorn.error_boxes(), 10), "the box did not close")
        self.assertTrue(self.desktop.still(s["x"], s["y"], s["w"], s["h"]))
        after = self.page()
        # Every pixel of the page outside the box is as it is once the box has gone: the
        # controls filled before the error were there under the box.
        bx, by, bw, bh = frame[0] - s["x"], frame[1] - s["y"], frame[2], frame[3]
        differ = [(x, y) for y in range(s["h"]) for x in range(s["w"])
                  if not (bx <= x < bx + bw and by <= y < by + bh)
                  and under_box[3 * (y * s["w"] + x):3 * (y * s["w"] + x) + 3] != after[3 * (y * s["w"] + x):3 * (y * s["w"] + x) + 3]]
        self.assertEqual(differ[:5], [], "%d pixels of the page differ under the box" % len(differ))

    def test_every_way_a_box_goes_lets_the_same_message_come_again(self):
        def ok_click(box):
            g = self.desktop.geometry(box)
            # The box's one button, in the middle of its lower part.
            self.desktop.run(["xdotool", "windowactivate", "--sync", str(box)])
            self.desktop.click(g["x"] + g["w"] // 2, g["y"] + g["h"] - 24)

        def key(name):
            return lambda box: self.desktop.run(["xdotool", "windowactivate", "--sync", str(box), "key", name])

        def window_manager_close(box):
            self.desktop.run(["xdotool", "windowactivate", "--sync", str(box), "key", "alt+F4"])

        def key_sent_to_its_window(box):
            # xdotool fakes the press as typed (the box has the keyboard) and sends the release to
            # the box's window, gone by then: the X server keeps Return down and repeats it.
            self.desktop.run(["xdotool", "windowactivate", "--sync", str(box)])
            self.desktop.run(["xdotool", "key", "--window", str(box), "Return"])

        def taken_off_the_screen(box):
            self.desktop.run(["xdotool", "windowunmap", str(box)])

        rows = [("the OK button", ok_click), ("Return", key("Return")), ("Escape", key("Escape")),
                ("the window manager's close", window_manager_close),
                ("a key sent to its window", key_sent_to_its_window),
                ("another program unmapping it", taken_off_the_screen)]
        box = self.box_for_the_slots_page()
        for name, close in rows:
            with self.subTest(name):
                close(box)
                # Gone: the program has let go of the box's window.
                self.assertTrue(wait_for(lambda: box not in self.desktop.windows_named("Vorn"), 10), "the box stayed")
                # From the empty page back to the slots' page: the same message again, which a
                # key held down since before it came does not close.
                box = self.box_for_the_slots_page(away=GAMES_TAB)
                self.assertFalse(wait_for(lambda: box not in self.vorn.error_boxes(), 2),
                                 "the box went at once")
                self.release_keys()
        self.assertIsNone(self.vorn.proc.poll())


if __name__ == "__main__":
    main()
