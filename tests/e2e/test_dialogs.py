"""The layer's open and save dialogs on a real desktop: the user types a path and presses Enter."""

import os
import select
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import BUILD, DesktopTest, wait_for, main  # noqa: E402

PROBE = os.path.join(BUILD, "dialog_probe")
PLAYER_FILTER = "Все файлы|*.*|mp4|*.mp4|wav|*.wav|mp3|*.mp3|avi|*.avi|wma|*.wma|wmv|*.wmv|ogg|*.ogg"


class Probe:
    """dialog_probe: one line on its input runs the dialog once; it answers with one line."""

    def __init__(self, desktop, kind, *args):
        self.desktop = desktop
        self.proc = desktop.start([PROBE, kind] + [str(a) for a in args], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.stdout = ""
        assert self.line() == "ready", "the probe did not start"

    def line(self, timeout=15.0):
        def ready():
            if "\n" in self.stdout:
                return True
            if select.select([self.proc.stdout], [], [], 0.05)[0]:
                chunk = os.read(self.proc.stdout.fileno(), 4096).decode()
                if not chunk:
                    return True  # ended
                self.stdout += chunk
            return "\n" in self.stdout
        wait_for(ready, timeout, step=0)
        text, _, self.stdout = self.stdout.partition("\n")
        return text

    def execute(self):
        """Opens the dialog and returns its window once it has the keyboard."""
        self.proc.stdin.write("\n")
        self.proc.stdin.flush()
        return wait_for(self.dialog_with_focus, 15)

    def dialog_with_focus(self):
        active = self.desktop.run(["xdotool", "getactivewindow"]).stdout.strip()
        for title in ("Open", "Save As"):
            if active and int(active) in self.desktop.windows_named(title):
                return int(active)
        return None

    def type(self, *keys_and_text):
        """Types as the user does: ("text", "...") goes in letter by letter, ("key", "Return") presses a key."""
        for kind, what in keys_and_text:
            if kind == "text":
                self.desktop.run(["xdotool", "type", "--delay", "20", what])
            else:
                self.desktop.run(["xdotool", "key", what])


class FileDialogs(DesktopTest):
    tray = False

    def setUp(self):
        super().setUp()
        if not os.path.exists(PROBE):
            self.skipTest("the dialog probe is not built: " + PROBE)
        self.folder = os.path.join(self.desktop.home, "music")
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, "song.mp3"), "wb") as f:
            f.write(b"ID3")

    def test_open_takes_a_typed_path_of_no_file_yet_and_offers_it_again(self):
        probe = Probe(self.desktop, "open", PLAYER_FILTER, 4)
        wanted = os.path.join(self.folder, "not there yet.ogg")
        self.assertIsNotNone(probe.execute(), "the open dialog did not come up with the keyboard")
        self.desktop.screenshot("dialog-open.png")
        # The name box has the keyboard when the dialog opens: select what it holds, type over it.
        probe.type(("key", "ctrl+a"), ("text", wanted), ("key", "Return"))
        self.assertEqual(probe.line(), "chosen 4 " + wanted)
        self.assertFalse(os.path.exists(wanted), "an open dialog creates nothing")

        # The next use offers the same name: Enter alone takes it.
        self.assertIsNotNone(probe.execute())
        self.desktop.screenshot("dialog-offered-again.png")
        probe.type(("key", "Return"))
        self.assertEqual(probe.line(), "chosen 4 " + wanted)

        self.assertIsNotNone(probe.execute())
        probe.type(("key", "Escape"))
        self.assertEqual(probe.line(), "cancelled")

    def test_save_replaces_a_file_without_asking(self):
        existing = os.path.join(self.folder, "song.mp3")
        probe = Probe(self.desktop, "save")
        dialog = probe.execute()
        self.assertIsNotNone(dialog, "the save dialog did not come up with the keyboard")
        probe.type(("key", "ctrl+a"), ("text", existing), ("key", "Return"))
        self.assertEqual(probe.line(), "chosen 1 " + existing)
        # No question about replacing it stayed behind, and the dialog itself wrote nothing.
        self.assertTrue(wait_for(lambda: not (self.desktop.geometry(dialog) or {}).get("mapped"), 10))
        self.assertEqual([w for w in self.desktop.windows_named("Save As")
                          if (self.desktop.geometry(w) or {}).get("mapped")], [])
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), b"ID3")


if __name__ == "__main__":
    main()
