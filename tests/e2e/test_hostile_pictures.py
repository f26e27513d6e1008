"""Hostile picture files as the games column's stored picture: the program starts, shows the
picture's error in one box, and the panel comes up once the box is closed. The sanitizer pass
leaves this to the behaviour tests' table of the same files."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import BUILD, PRODUCT_KEY, VORN, DesktopTest, VornProgram, main, wait_for  # noqa: E402

GAMES_KEY = PRODUCT_KEY + r"\smain"


class StartedWithABox(VornProgram):
    """The program started, not yet waited for: the games column's picture is read while the
    windows are made, and its box holds the start until it is closed."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.stderr_path = os.path.join(desktop.home, "vorn-stderr-%d.txt" % len(desktop.programs))
        with open(self.stderr_path, "wb") as err:
            self.proc = desktop.start([VORN], stderr=err, cwd=desktop.home)
        desktop.programs.append(self)
        self.panel = None


class HostilePictures(DesktopTest):
    tray = False

    def setUp(self):
        if os.environ.get("ASAN_OPTIONS"):
            self.skipTest("the sanitizer pass checks these files in the behaviour tests")
        super().setUp()

    def test_each_hostile_picture_gives_one_box_and_the_panel_comes_up(self):
        folder = os.path.join(self.desktop.home, "hostile")
        made = subprocess.run([os.path.join(BUILD, "hostile_files"), folder], capture_output=True, text=True,
                              env=dict(self.desktop.env, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(made.returncode, 0, made.stderr)
        names = [line.split("\t")[0] for line in made.stdout.splitlines()]
        self.assertTrue(names)
        self.assertEqual(self.desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f").returncode, 0)
        # The stored name is joined to the program folder as it is: a way up from there.
        up = os.path.relpath(folder, os.path.realpath(BUILD)).replace("/", "\\")
        for name in names:
            with self.subTest(name):
                self.assertEqual(self.desktop.reg("add", GAMES_KEY, "/v", "pathimg0", "/d", up + "\\" + name, "/f").returncode, 0)
                self.assertEqual(self.desktop.reg("add", GAMES_KEY, "/v", "path0", "/d", "1", "/f").returncode, 0)
                vorn = StartedWithABox(self.desktop)
                try:
                    box = wait_for(lambda: vorn.error_boxes(), 15)
                    self.assertEqual(len(box or []), 1, "one box for the picture")
                    if name == names[0]:
                        self.desktop.screenshot("hostile-picture-box.png")
                    self.desktop.run(["xdotool", "windowactivate", "--sync", str(box[0]), "key", "Return"])
                    self.assertTrue(wait_for(lambda: not vorn.error_boxes(), 10), "the box did not close")
                    vorn.panel = wait_for(lambda: (self.desktop.windows_named("Привет!") or [None])[0], 20)
                    self.assertIsNotNone(vorn.panel, "the panel window never appeared")
                    g = wait_for(lambda: (lambda g: g if g and g["mapped"] and g["y"] == 0 else None)(vorn.panel_geometry()), 15)
                    self.assertIsNotNone(g, "the panel did not come up")
                    self.assertEqual(vorn.error_boxes(), [], "a second box")
                finally:
                    self.assertEqual(vorn.stop(), 0)


if __name__ == "__main__":
    main()
