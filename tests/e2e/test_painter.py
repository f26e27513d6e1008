"""The icon painter on a real desktop: opened from the settings window, a stroke drawn by hand
and saved through the save dialog as a 25 x 25 bitmap."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import DesktopTest, wait_for, main  # noqa: E402

ORANGE = (255, 85, 0)
BROWN = (51, 17, 0)


def bmp_pixels(path):
    """(width, height, {(x, y): (r, g, b)}) of an uncompressed 24- or 32-bit BMP file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"BM", "not a BMP file"
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bpp, compression = struct.unpack_from("<iiHHI", data, 18)
    assert bpp in (24, 32) and compression in (0, 3), (bpp, compression)
    row = (width * bpp + 31) // 32 * 4
    pixels = {}
    for y in range(abs(height)):
        line = offset + row * (abs(height) - 1 - y if height > 0 else y)
        for x in range(width):
            b, g, r = data[line + x * bpp // 8: line + x * bpp // 8 + 3]
            pixels[(x, y)] = (r, g, b)
    return width, abs(height), pixels


class PainterOnTheDesktop(DesktopTest):
    tray = False

    def test_opened_from_the_settings_a_stroke_by_hand_is_saved_as_a_bitmap(self):
        vorn, g = self.start_woken()

        self.desktop.click(g["x"] + 25 + 12, g["y"] + 12)  # b2: the settings window
        settings = wait_for(lambda: self.desktop.mapped_window("Настройки"), 10)
        self.assertIsNotNone(settings, "the settings window did not appear")
        # "Рисовать значок" lies under the page control, yet holds the keyboard when the window
        # is first activated: Enter presses it, showing the painter and hiding the settings.
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(settings[0])])
        self.desktop.run(["xdotool", "key", "Return"])
        painter = wait_for(lambda: self.desktop.mapped_window("Рисовалка"), 10)
        self.assertIsNotNone(painter, "the painter did not appear")
        self.assertTrue(wait_for(lambda: self.desktop.mapped_window("Настройки") is None, 10), "the settings window stayed")
        wid, geo = painter
        self.assertEqual((geo["w"], geo["h"]), (218, 157))
        x0, y0 = geo["x"], geo["y"]
        image = (x0 + 72, y0 + 25)
        self.assertTrue(wait_for(lambda: self.desktop.pixel(image[0] + 12, image[1] + 12) == BROWN, 5))

        # The stroke, by hand, in the window's top-left square: it shows in Image1 at 72, 25.
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid)])
        self.desktop.run(["xdotool", "mousemove", str(x0 + 5), str(y0 + 5), "mousedown", "1",
                          "mousemove", str(x0 + 12), str(y0 + 12), "mousemove", str(x0 + 20), str(y0 + 20),
                          "mouseup", "1"])
        self.assertTrue(wait_for(lambda: self.desktop.pixel(image[0] + 19, image[1] + 19) == ORANGE, 5),
                        "the stroke did not show in the picture")
        self.assertEqual(self.desktop.pixel(image[0] + 5, image[1] + 5), ORANGE)
        self.assertEqual(self.desktop.pixel(image[0] + 20, image[1] + 5), BROWN)
        self.desktop.screenshot("painter.png")

        # "Сохранить": the save dialog takes a typed name; the ".ico" name gets BMP content.
        saved = os.path.join(self.desktop.home, "stroke.ico")
        self.desktop.click(x0 + 24 + 37, y0 + 88 + 12)
        dialog = wait_for(lambda: self.desktop.active_window_named("Save As"), 15)
        self.assertIsNotNone(dialog, "the save dialog did not come up with the keyboard")
        self.desktop.run(["xdotool", "key", "ctrl+a"])
        self.desktop.run(["xdotool", "type", "--delay", "20", saved])
        self.desktop.run(["xdotool", "key", "Return"])
        self.assertTrue(wait_for(lambda: os.path.exists(saved) and os.path.getsize(saved) > 54, 10), "nothing saved")
        self.assertTrue(wait_for(lambda: self.desktop.mapped_window("Save As") is None, 10), "the dialog stayed open")
        width, height, pixels = bmp_pixels(saved)
        self.assertEqual((width, height), (25, 25))
        self.assertEqual([pixels[(k, k)] for k in range(5, 20)], [ORANGE] * 15)
        self.assertEqual(pixels[(20, 20)], BROWN)
        self.assertEqual(pixels[(0, 24)], BROWN)
        self.assertEqual(sum(1 for p in pixels.values() if p == ORANGE), 15)
        self.assertEqual(vorn.error_boxes(), [])


if __name__ == "__main__":
    main()
