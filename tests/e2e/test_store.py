"""The program and its settings store on a real desktop: store paths that can never hold the
store, and another program holding the store's lock."""

import hashlib
import os
import sqlite3
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import DesktopTest, VornProgram, VORN_REG, PRODUCT_KEY, wait_for, main  # noqa: E402


def fingerprint(path):
    """The kind of thing at the path, its mode, its bytes and the names beside it."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return "absent"
    print_ = [stat.filemode(st.st_mode), sorted(os.listdir(os.path.dirname(path)))]
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            print_.append(hashlib.sha256(f.read()).hexdigest())
    if stat.S_ISDIR(st.st_mode):
        print_.append(sorted(os.listdir(path)))
    return repr(print_)


def a_directory(home):
    path = os.path.join(home, "store", "registry.db")
    os.makedirs(path)
    return path, path


def a_fifo(home):
    path = os.path.join(home, "store", "registry.db")
    os.makedirs(os.path.dirname(path))
    os.mkfifo(path)
    return path, path


def dev_null(home):
    return "/dev/null", "/dev/null"


def a_foreign_database(home):
    path = os.path.join(home, "store", "notes.db")
    os.makedirs(os.path.dirname(path))
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE notes (t TEXT)")
    db.execute("INSERT INTO notes VALUES ('mine')")
    db.commit()
    db.close()
    return path, path


def a_folder_under_a_plain_file(home):
    plain = os.path.join(home, "store")
    with open(plain, "w") as f:
        f.write("a plain file")
    return os.path.join(plain, "vorn", "registry.db"), plain


class StoreOnTheDesktop(DesktopTest):
    def tray_click(self):
        icon = self.desktop.tray_icon()
        self.assertIsNotNone(icon, "no icon docked in the tray")
        self.desktop.click(icon[1], icon[2])

    def test_unusable_store_paths(self):
        for make in (a_directory, a_fifo, dev_null, a_foreign_database, a_folder_under_a_plain_file):
            with self.subTest(make.__name__):
                home = os.path.join(self.desktop.home, make.__name__)
                os.makedirs(home)
                path, watched = make(home)
                before = fingerprint(watched)
                self.desktop.env["VORN_REGISTRY"] = path
                vorn = VornProgram(self.desktop)
                try:
                    self.assertIsNotNone(vorn.panel, "the program did not start")
                    # One message, the program's own box captioned "Vorn".
                    box = wait_for(lambda: vorn.error_boxes(), 10)
                    self.assertEqual(len(box or []), 1, "one message about the file")
                    self.desktop.run(["xdotool", "windowactivate", "--sync", str(box[0]), "key", "Return"])
                    self.assertTrue(wait_for(lambda: not vorn.error_boxes(), 10), "the message did not close")
                    # A clean store for the run: the panel hides at its first paint, and the
                    # tray brings it back and hides it again.
                    self.assertTrue(wait_for(lambda: not vorn.panel_geometry()["mapped"], 10))
                    self.tray_click()
                    self.tray_click()
                    self.assertTrue(wait_for(lambda: vorn.panel_geometry()["mapped"], 10), "the tray did not show the panel")
                    self.tray_click()
                    self.assertTrue(wait_for(lambda: not vorn.panel_geometry()["mapped"], 10), "the tray did not hide the panel")
                    self.assertEqual(vorn.error_boxes(), [])
                    # vorn-reg does not fall back: it names the file and gives up at once.
                    query = self.desktop.run([VORN_REG, "query", PRODUCT_KEY, "/v", "main"])
                    self.assertEqual(query.returncode, 1)
                    self.assertIn(os.path.abspath(path), query.stderr)
                finally:
                    self.assertEqual(vorn.stop(), 0)
                    self.desktop.programs.remove(vorn)
                self.assertEqual(fingerprint(watched), before, "the path was changed")

    def test_a_lock_held_past_the_wait_leaves_the_panel_as_it_was(self):
        vorn = self.start_shown()
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["y"] == 0, 15))
        store = self.desktop.env["VORN_REGISTRY"]
        held = os.path.join(self.desktop.home, "held")
        # Another program takes the store's lock and keeps it.
        holder = subprocess.Popen(["sqlite3", "-batch", "-bail", store], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(holder.kill)
        # It waits for the lock as long as it must and stops at an error: the marker means it holds it.
        holder.stdin.write((".timeout 10000\nBEGIN EXCLUSIVE;\n.shell touch '%s'\n" % held).encode())
        holder.stdin.flush()
        self.assertTrue(wait_for(lambda: os.path.exists(held), 10), "the lock was not taken")
        # A click on the tray icon reads the flag: the read fails after its wait, with the
        # store's error, and the panel stays.
        self.tray_click()
        box = wait_for(lambda: vorn.error_boxes(), 10)
        self.assertTrue(box, "no error for the failed read")
        self.assertTrue(vorn.panel_geometry()["mapped"], "a failed read hid the panel")
        holder.stdin.write(b"COMMIT;\n.quit\n")
        holder.stdin.close()
        holder.wait(10)
        for wid in vorn.error_boxes():
            self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid), "key", "Return"])
        self.assertTrue(wait_for(lambda: not vorn.error_boxes(), 10))
        self.assertTrue(vorn.panel_geometry()["mapped"])
        self.assertEqual(self.desktop.flag(), "1", "the flag says what shows")
        # With the lock gone, the tray works again.
        self.tray_click()
        self.assertTrue(wait_for(lambda: not vorn.panel_geometry()["mapped"], 10))
        self.assertTrue(wait_for(lambda: self.desktop.flag() == "0", 10))


if __name__ == "__main__":
    main()
