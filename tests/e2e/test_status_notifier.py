"""The tray icon where the desktop draws it (StatusNotifierItem) and no XEmbed tray exists."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import BUILD, DesktopTest, VornProgram, PRODUCT_KEY, wait_for, main  # noqa: E402

STAR = (255, 255, 0)  # the yellow inside the tray icon's star
SCREEN = (1024, 768)


class StatusNotifierTest(DesktopTest):
    tray = False

    def start_shown(self):
        self.assertEqual(self.desktop.reg("add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f").returncode, 0)
        vorn = VornProgram(self.desktop)
        self.addCleanup(vorn.stop)
        self.assertIsNotNone(vorn.panel, "the panel window never appeared")
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["mapped"], 10))
        self.assertTrue(wait_for(self.desktop.status_notifier_items, 10), "the icon never registered")
        return vorn


class OnLxqtPanel(StatusNotifierTest):
    """lxqt-panel's status-notifier area imports the item's menu over D-Bus and shows it itself."""

    def setUp(self):
        super().setUp()
        if subprocess.run(["which", "lxqt-panel", "gdbus"], capture_output=True).returncode != 0:
            self.skipTest("lxqt-panel or gdbus is not installed (scripts/setup.sh --tests installs them)")
        self.assertTrue(self.desktop.start_lxqt_panel(), "lxqt-panel registered no status-notifier host")

    def icon(self):
        # The panel is the bottom 32 rows; the host draws the icon somewhere along it.
        return wait_for(lambda: self.desktop.find_colour(STAR, 0, SCREEN[1] - 40, SCREEN[0], 40), 15)

    def test_left_click_toggles_right_click_shows_the_menu_and_its_remove_hides_the_panel(self):
        vorn = self.start_shown()
        icon = self.icon()
        self.assertIsNotNone(icon, "the host shows no icon")

        self.desktop.click(*icon)
        self.assertTrue(wait_for(lambda: not vorn.panel_geometry()["mapped"], 10), "the left click did not hide it")
        self.assertTrue(wait_for(lambda: self.desktop.flag() == "0", 5))
        self.desktop.click(*icon)
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["mapped"], 10), "the left click did not show it")
        self.assertTrue(wait_for(lambda: self.desktop.flag() == "1", 5))

        self.desktop.click(*icon, button=3)
        menus = self.desktop.new_popups(exclude=(vorn.panel,))
        self.assertTrue(menus, "the right click showed no menu")
        self.desktop.screenshot("status-notifier-menu.png")
        # "Опции" (third of six), its "Главный модуль" (second of six), then "Убрать" (first of two),
        # each clicked on the menu that the click before opened.
        menu = menus.pop()
        for index, count, caption in ((2, 6, "Опции"), (1, 6, "Главный модуль"), (0, 2, "Убрать")):
            x, y, w, h = menu
            shown = self.desktop.popups(exclude=(vorn.panel,))
            self.desktop.click(x + w // 3, y + h * (2 * index + 1) // (2 * count))
            if caption != "Убрать":
                opened = self.desktop.new_popups(exclude=(vorn.panel,), before=shown)
                self.assertTrue(opened, "%s opened no submenu" % caption)
                menu = opened.pop()
        self.assertTrue(wait_for(lambda: not vorn.panel_geometry()["mapped"], 10), "Убрать did not hide the panel")
        self.assertTrue(wait_for(lambda: self.desktop.flag() == "0", 5))
        self.assertEqual(vorn.error_boxes(), [])


class ContextMenuCall(StatusNotifierTest):
    """A host that calls the item's ContextMenu(x, y): the panel opens its own menu, at the bottom
    right as on the XEmbed tray."""

    def setUp(self):
        super().setUp()
        watcher = os.path.join(BUILD, "tray_sni_watcher")
        if not os.path.exists(watcher):
            self.skipTest("the stand-in host is not built: " + watcher)
        self.host = subprocess.Popen([watcher], env=self.desktop.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        self.addCleanup(self.host.wait, 10)
        self.addCleanup(self.host.stdin.close)
        self.assertEqual(self.host.stdout.readline().strip(), "ready")

    def test_the_menu_opens_at_the_bottom_right(self):
        vorn = self.start_shown()
        self.assertTrue(self.host.stdout.readline().startswith("item "))
        self.host.stdin.write("ContextMenu\n")
        self.host.stdin.flush()
        menu = self.desktop.new_popups(exclude=(vorn.panel,))
        self.assertTrue(menu, "no menu opened")
        self.addCleanup(self.desktop.run, ["xdotool", "key", "Escape"])  # the program cannot end under an open menu
        x, y, w, h = menu.pop()
        self.assertEqual((x + w, y + h > SCREEN[1] - 60), (SCREEN[0], True), menu)
        self.desktop.screenshot("status-notifier-context-menu.png")
        self.desktop.run(["xdotool", "key", "Escape"])
        self.assertTrue(wait_for(lambda: not self.desktop.popups(exclude=(vorn.panel,)), 10))


if __name__ == "__main__":
    main()
