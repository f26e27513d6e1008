"""The installed layout: `cmake --install` into a DESTDIR, then the program started as a user
starts it, through bin/vorn, on a real desktop."""

import filecmp
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from harness import BUILD, DesktopTest, VornProgram, PRODUCT_KEY, wait_for, main  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class InstalledLayout(DesktopTest):
    @classmethod
    def setUpClass(cls):
        cls.destdir = tempfile.mkdtemp(prefix="vorn-destdir-")
        env = dict(os.environ, DESTDIR=cls.destdir)
        cls.install = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], env=env,
                                     capture_output=True, text=True, timeout=120)
        cls.usr = os.path.join(cls.destdir, "usr")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.destdir])

    def setUp(self):
        self.assertEqual(self.install.returncode, 0, self.install.stdout + self.install.stderr)
        super().setUp()
        self.vorn_reg = os.path.join(self.usr, "bin", "vorn-reg")

    def start(self):
        vorn = VornProgram(self.desktop, os.path.join(self.usr, "bin", "vorn"))
        self.addCleanup(vorn.stop)
        self.assertIsNotNone(vorn.panel, "the panel window never appeared")
        return vorn

    def test_started_from_bin_it_finds_its_pictures_and_shows_the_panel(self):
        shown = self.desktop.run([self.vorn_reg, "add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f"])
        self.assertEqual(shown.returncode, 0, shown.stderr)
        vorn = self.start()
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["mapped"] and vorn.panel_geometry()["y"] == 0, 15),
                        vorn.panel_geometry())
        # LOAD wakes the panel; the intro grows the buttons from their pictures.
        g = vorn.panel_geometry()
        self.desktop.click(g["x"] + 80 + 37, g["y"] + 22 + 17)
        self.assertTrue(wait_for(lambda: self.desktop.pixel(g["x"] + 12, g["y"] + 12) not in (None, (51, 17, 0)), 15))
        # The games column's picture is found beside the program: no "Cannot open file" box.
        self.assertEqual(vorn.error_boxes(), [])
        self.desktop.screenshot("installed-panel.png")
        # The tray icon was read from the program folder, which was left as installed.
        program = os.path.join(self.usr, "lib", "vorn")
        self.assertTrue(os.path.islink(os.path.join(program, "Icon2.ico")))
        self.assertTrue(filecmp.cmp(os.path.join(program, "Icon2.ico"), os.path.join(SOURCE, "assets", "Icon2.ico"), False))
        # The modules it loads on first use lie in its folder and offer what it asks them for.
        for module, symbol in (("libvorn-media.so", "vorn_media_module"), ("libvorn-gio.so", "vorn_gio_module")):
            symbols = subprocess.run(["nm", "-D", "--defined-only", os.path.join(program, "modules", module)],
                                     capture_output=True, text=True)
            self.assertIn(" " + symbol + "\n", symbols.stdout, module)
        # The metafile decoder lies beside the program, which looks for it nowhere else.
        decoder = os.path.join(program, "vorn-metafile-decoder")
        self.assertTrue(os.path.isfile(decoder) and os.access(decoder, os.X_OK), decoder)
        self.assertEqual(vorn.stop(), 0)

    def test_boxes_are_captioned_vorn_when_started_through_the_link(self):
        # A damaged settings file makes the program say once, in a message box, where it was kept.
        store = self.desktop.env["VORN_REGISTRY"]
        os.makedirs(os.path.dirname(store), exist_ok=True)
        with open(store, "wb") as f:
            f.write(b"this is not a settings store" * 100)
        vorn = self.start()
        box = wait_for(lambda: vorn.error_boxes(), 15)
        self.assertTrue(box, "no box captioned Vorn")
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(box[0]), "key", "Return"])
        self.assertTrue(wait_for(lambda: not vorn.error_boxes(), 10), "the box did not close")
        self.assertEqual(vorn.stop(), 0)


if __name__ == "__main__":
    main()
