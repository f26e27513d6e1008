"""The note on a real desktop: typed text makes the panel's note button blink, also while the note
is closed, until "Прочтен" is ticked."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import DesktopTest, wait_for, main  # noqa: E402

ORANGE = (255, 85, 0)
BROWN = (51, 17, 0)


class NoteOnTheDesktop(DesktopTest):
    tray = False

    def note_window(self):
        return self.desktop.mapped_window("Записка")

    def test_typed_text_blinks_b6_while_closed_and_ticking_read_stops_it(self):
        vorn, g = self.start_woken()
        # The alert picture's orange frame runs along row 1; the normal picture is brown there.
        frame = (g["x"] + 125 + 5, g["y"] + 1)
        alert = lambda: self.desktop.pixel(*frame) == ORANGE  # noqa: E731
        normal = lambda: self.desktop.pixel(*frame) == BROWN  # noqa: E731
        self.assertTrue(normal())

        self.desktop.click(g["x"] + 125 + 12, g["y"] + 12)  # b6
        note = wait_for(self.note_window, 10)
        self.assertIsNotNone(note, "the note window did not appear")
        wid, geo = note
        self.assertEqual((geo["w"], geo["h"]), (234, 280))
        # Left 251 and Top 243 place the frame; the client lies inside it.
        self.assertTrue(251 <= geo["x"] < 251 + 10 and 243 <= geo["y"] < 243 + 40, geo)
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid)])
        self.desktop.click(geo["x"] + 60, geo["y"] + 40)
        # Only what the keyboard map has: xdotool types other letters by remapping a key for a
        # moment, which may lose letters and a window manager's shortcut typed next.
        self.desktop.run(["xdotool", "type", "--delay", "30", "Buy bread"])
        self.desktop.run(["xdotool", "key", "Return"])
        self.desktop.run(["xdotool", "type", "--delay", "30", "and milk"])
        self.assertTrue(wait_for(alert, 5), "b6 did not show the alert picture")
        self.desktop.screenshot("note.png")
        self.assertTrue(wait_for(normal, 5))

        # Closed by the window manager: hidden, text kept, and the panel keeps blinking.
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid)])
        self.desktop.run(["xdotool", "key", "alt+F4"])
        self.assertTrue(wait_for(lambda: self.note_window() is None, 10), "closing did not hide the note")
        self.assertIsNone(vorn.proc.poll())
        self.assertTrue(wait_for(alert, 5))
        self.assertTrue(wait_for(normal, 5))
        self.assertTrue(wait_for(alert, 5))

        self.desktop.click(g["x"] + 125 + 12, g["y"] + 12)  # b6 again
        note = wait_for(self.note_window, 10)
        self.assertIsNotNone(note)
        wid, geo = note
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid)])
        self.desktop.click(geo["x"] + 152 + 7, geo["y"] + 256 + 8)  # "Прочтен"
        self.assertTrue(wait_for(normal, 2), "ticking the box did not stop the blinking")
        # A whole blink cycle is 1.6 s: look for longer than that.
        self.assertFalse(wait_for(lambda: not normal(), 2.5, step=0.1), "b6 blinked with the box ticked")
        self.assertEqual(vorn.error_boxes(), [])


if __name__ == "__main__":
    main()
