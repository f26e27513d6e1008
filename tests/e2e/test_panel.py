"""The panel on a real desktop: start-up, the slide, the intro, the tray icon and its menu."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import DesktopTest, VornProgram, matrix_rows, wait_for, main  # noqa: E402


class PanelOnTheDesktop(DesktopTest):
    def tray_icon(self):
        return self.desktop.tray_icon()

    def corner_menu(self, vorn):
        """The panel's menu, open at the bottom right corner of the screen, or None."""
        for depth, wid, name, x, y, w, h in self.desktop.tree():
            if depth == 5 and w > 60 and h > 60 and x + w >= 1000 and y + h >= 700 and wid != vorn.panel:
                if (self.desktop.geometry(wid) or {}).get("mapped"):
                    return (x, y, w, h)
        return None

    def test_starts_slides_to_the_top_edge_and_ends_on_sigterm(self):
        vorn = self.start_shown()
        g = wait_for(lambda: (lambda g: g if g and g["mapped"] else None)(vorn.panel_geometry()), 10)
        self.assertIsNotNone(g, "the panel was never mapped")
        self.assertEqual((g["w"], g["h"]), (250, 78))
        self.assertLess(g["y"], 0, "the panel starts above the screen")
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["y"] == 0, 15), vorn.panel_geometry())
        self.assertEqual(vorn.panel_geometry()["x"], 242)
        self.assertEqual(vorn.error_boxes(), [])
        self.assertIsNotNone(self.tray_icon(), "no icon docked in the tray")
        self.assertEqual(vorn.stop(), 0)

    def test_clean_profile_hides_at_first_paint_and_the_tray_brings_it_back(self):
        vorn = VornProgram(self.desktop)
        self.addCleanup(vorn.stop)
        self.assertIsNotNone(vorn.panel)
        self.assertTrue(wait_for(lambda: not vorn.panel_geometry()["mapped"], 10), "the panel did not hide itself")
        icon = self.tray_icon()
        self.assertIsNotNone(icon)
        self.desktop.click(icon[1], icon[2])
        self.assertEqual(wait_for(lambda: self.desktop.flag() == "0", 10), True)
        self.desktop.click(icon[1], icon[2])
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["mapped"], 10))
        self.assertEqual(self.desktop.flag(), "1")
        # Shown from the tray before the intro: it collapses and the buttons grow in.
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["h"] == 27, 10), vorn.panel_geometry())
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["y"] == 0, 15), vorn.panel_geometry())
        self.assertTrue(self.desktop.still(242, 0, 250, 27), "the buttons never stopped growing")
        self.desktop.screenshot("first-run-shown.png")

    def test_intro_tray_toggles_menu_and_middle_double_click(self):
        vorn = self.start_shown()
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["y"] == 0, 15))
        before = self.desktop.screenshot("panel-before-intro.png")
        g = vorn.panel_geometry()
        # The first button is 0 wide before the intro: the panel's ground shows at its place.
        self.desktop.click(g["x"] + 80 + 37, g["y"] + 22 + 17)  # LOAD
        def grown():
            px = self.desktop.pixel(g["x"] + 12, g["y"] + 12)
            return px is not None and px != (51, 17, 0)
        self.assertTrue(wait_for(grown, 15), "the buttons did not grow in")
        # The right stroke of c3's "x" shows once the second row has grown in.
        self.assertTrue(wait_for(lambda: self.desktop.pixel(g["x"] + 75 + 22, g["y"] + 25 + 11) == (255, 85, 0), 15),
                        "the second row did not grow in")
        after = self.desktop.screenshot("panel-after-intro.png")
        self.assertTrue(os.path.getsize(before) > 0 and os.path.getsize(after) > 0)

        icon = self.tray_icon()
        self.assertIsNotNone(icon)
        self.desktop.click(icon[1], icon[2])
        self.assertTrue(wait_for(lambda: not vorn.panel_geometry()["mapped"], 10))
        self.assertTrue(wait_for(lambda: self.desktop.flag() == "0", 5))
        self.desktop.click(icon[1], icon[2])
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["mapped"], 10))
        self.assertTrue(wait_for(lambda: self.desktop.flag() == "1", 5))

        # The right button opens the menu at the bottom right corner of the screen.
        self.desktop.click(icon[1], icon[2], button=3)
        menu = lambda: self.corner_menu(vorn)  # noqa: E731
        m = wait_for(menu, 10)
        self.assertIsNotNone(m, "no menu at the bottom right")
        self.desktop.screenshot("panel-menu.png")
        self.desktop.run(["xdotool", "key", "Escape"])
        self.assertTrue(wait_for(lambda: menu() is None, 10))

        # The middle button moves the panel to Left 242; a middle double-click ends the program.
        self.desktop.click(icon[1], icon[2], button=2, repeat=2)
        self.assertEqual(vorn.proc.wait(15), 0)

    def test_open_twice_lets_a_window_activated_later_cover_the_panel(self):
        vorn = self.start_shown()
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["y"] == 0, 15))
        g = vorn.panel_geometry()
        probe = (g["x"] + 100, g["y"] + 60)  # plain panel ground
        brown = (51, 17, 0)
        other = self.desktop.start(["xmessage", "-geometry", "400x150+150+0", "covering window"])
        self.addCleanup(other.kill)
        wid = wait_for(lambda: (self.desktop.windows_named("xmessage") or [None])[0], 10)
        self.assertIsNotNone(wid)
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid)])
        # Stay-on-top as designed: the panel is raised again above the activated window.
        self.assertTrue(wait_for(lambda: self.desktop.pixel(*probe) == brown, 5), self.desktop.pixel(*probe))

        icon = self.tray_icon()
        for _ in range(2):  # "Открыть" twice: stay-on-top, then an ordinary window
            self.desktop.click(icon[1], icon[2], button=3)
            self.assertIsNotNone(wait_for(lambda: self.corner_menu(vorn), 10), "no menu at the bottom right")
            self.desktop.run(["xdotool", "key", "--delay", "100", "Down", "Return"])
            self.assertTrue(wait_for(lambda: self.corner_menu(vorn) is None, 10), "the menu stayed open")
        # Another window takes the focus, then the covering one is activated again.
        elsewhere = self.desktop.start(["xmessage", "-geometry", "200x80+600+400", "elsewhere"])
        self.addCleanup(elsewhere.kill)
        wid2 = wait_for(lambda: ([w for w in self.desktop.windows_named("xmessage") if w != wid] or [None])[0], 10)
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid2)])
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid)])
        self.assertTrue(wait_for(lambda: self.desktop.pixel(*probe) != brown, 5), "the panel still covers the window")

    def test_windows_have_no_taskbar_entry_and_closing_one_only_hides_it(self):
        vorn = self.start_shown()
        self.assertTrue(wait_for(lambda: vorn.panel_geometry()["y"] == 0, 15))
        g = vorn.panel_geometry()
        self.desktop.click(g["x"] + 80 + 37, g["y"] + 22 + 17)  # LOAD
        self.assertTrue(wait_for(lambda: self.desktop.pixel(g["x"] + 37, g["y"] + 12) != (51, 17, 0), 15))

        def settings_state():
            # A search or a query that runs while the window manager takes a frame down can come
            # back empty: that is no answer yet.
            wins = self.desktop.windows_named("Настройки")
            if not wins:
                return None
            geo = self.desktop.geometry(wins[0])
            state = self.desktop.run(["xprop", "-id", str(wins[0]), "_NET_WM_STATE"]).stdout
            return (geo, state) if geo else None

        for attempt in range(2):
            self.desktop.click(g["x"] + 25 + 12, g["y"] + 12)  # b2: the settings window
            shown = wait_for(lambda: (lambda st: st if st and st[0]["mapped"] else None)(settings_state()), 10)
            self.assertIsNotNone(shown, "the settings window did not appear (attempt %d)" % attempt)
            if attempt == 0:
                # It opens on its last tab, "Гейм окно"; the first tab, "Общие", is one click away.
                self.desktop.screenshot("settings-opens.png")
                geo = shown[0]
                self.desktop.click(geo["x"] + 30, geo["y"] + 10)
                self.assertTrue(self.desktop.still(geo["x"], geo["y"], geo["w"], geo["h"]))
                self.desktop.screenshot("settings-general.png")
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", wait_for(
                lambda: (lambda st: st[1] if st and "SKIP_TASKBAR" in st[1] else None)(settings_state()), 5) or "")
            wid = self.desktop.windows_named("Настройки")[0]
            self.assertTrue(wait_for(lambda: wid in self.desktop.managed_windows(), 10), "the window manager never took it")
            self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid)])

            # The window manager's close key acts on the active window: asked again until it is.
            def active():
                if self.desktop.active_window_named("Настройки") == wid:
                    return True
                self.desktop.run(["xdotool", "windowactivate", str(wid)])
                return False
            self.assertTrue(wait_for(active, 10), "the settings window never became active (attempt %d)" % attempt)
            self.desktop.run(["xdotool", "key", "alt+F4"])  # the window manager's close
            self.assertTrue(wait_for(lambda: (lambda st: st and not st[0]["mapped"])(settings_state()), 10),
                            "closing did not hide it (attempt %d)" % attempt)
            self.assertIsNone(vorn.proc.poll(), "closing the settings window ended the program")
            # The window manager has let go of the hidden window before the next showing.
            self.assertTrue(wait_for(lambda: wid not in self.desktop.managed_windows(), 10),
                            "the window manager still manages the hidden window")


# metacity composites override-redirect windows as windows of its own and writes their state
# itself when they map (sticky, no taskbar, no pager), over what the program wrote.
WRITES_STATE_OF_UNMANAGED = {"metacity"}
# Under these compositing managers a window raised over the panel in its ordinary style does not
# cover it: the panel lies below the raised frame in the X server's stacking (seen under xfwm4),
# and is still painted above it.
ORDINARY_STYLE_NOT_DONE = {
    wm: wm + " paints the panel above a window stacked over it"
    for wm in ("xfwm4", "kwin_x11", "metacity")
}


class StayOnTop(DesktopTest):
    """The panel's two styles under a window raised over it, as a user raises one: stay-on-top
    keeps it above; the ordinary style lets the raised window cover it, and a press on the panel
    brings it back above. "Открыть" switches between them."""

    BROWN = (51, 17, 0)

    def open_item(self, vorn):
        """"Открыть", the menu's first item, from the tray icon's menu."""
        icon = self.desktop.tray_icon()
        self.assertIsNotNone(icon, "no icon docked in the tray")
        self.desktop.click(icon[1], icon[2], button=3)
        menu = lambda: [m for m in self.desktop.popups(exclude=(vorn.panel,)) if m[0] + m[2] >= 1000 and m[1] + m[3] >= 700]  # noqa: E731
        self.assertTrue(wait_for(menu, 10), "no menu at the bottom right")
        self.desktop.run(["xdotool", "key", "--delay", "100", "Down", "Return"])
        self.assertTrue(wait_for(lambda: not menu(), 10), "the menu stayed open")

    def keeps_above(self, vorn):
        if self.wm in WRITES_STATE_OF_UNMANAGED:
            return None
        return "_NET_WM_STATE_ABOVE" in self.desktop.run(["xprop", "-id", str(vorn.panel), "_NET_WM_STATE"]).stdout

    def frame_of(self, wid):
        """The child of the root that holds the window: its manager's frame."""
        import re
        root = self.desktop.run(["xwininfo", "-root"]).stdout
        root_id = int(re.search(r"Window id: (0x[0-9a-f]+)", root).group(1), 16)
        while True:
            out = self.desktop.run(["xwininfo", "-children", "-id", str(wid)]).stdout
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)
            if parent == root_id:
                return wid
            wid = parent

    def raise_over_the_panel(self, wid):
        # Over all of the panel but its left column, where it can still be pressed.
        self.desktop.run(["xdotool", "windowmove", str(wid), "270", "0", "windowactivate", str(wid), "windowraise", str(wid)])

    def test_open_switches_between_staying_on_top_and_an_ordinary_window(self):
        vorn, g = self.start_woken()
        probe = (g["x"] + 100, g["y"] + 60)  # plain panel ground, under the raised window
        uncovered = (g["x"] + 10, g["y"] + 40)  # plain ground left of it, below b1
        shown = lambda: self.desktop.pixel(*probe) == self.BROWN  # noqa: E731
        self.desktop.click(g["x"] + 25 + 12, g["y"] + 12)  # b2: the settings window
        wid = wait_for(lambda: (lambda w: w[0] if w else None)(self.desktop.mapped_window("Настройки")), 10)
        self.assertIsNotNone(wid, "the settings window did not appear")
        self.assertTrue(wait_for(lambda: wid in self.desktop.managed_windows(), 10))

        frame = self.frame_of(wid)

        def stays_above(style):
            self.assertNotEqual(self.keeps_above(vorn), False, "%s: no _NET_WM_STATE_ABOVE" % style)
            for n in range(20):
                self.raise_over_the_panel(wid)
                # The raise, and the panel raised again above it.
                self.assertTrue(wait_for(shown, 5), "%s, raise %d: the window covers the panel" % (style, n))
                self.assertFalse(wait_for(lambda: not shown(), 0.3), "%s, raise %d: covered later" % (style, n))
            # The manager's frame raised directly, which fluxbox and i3 make override-redirect:
            # only the root's own stacking changes.
            for n in range(3):
                self.desktop.run(["xdotool", "windowraise", str(frame)])
                self.assertTrue(wait_for(shown, 5), "%s, frame raise %d: the window covers the panel" % (style, n))
                self.assertFalse(wait_for(lambda: not shown(), 0.3), "%s, frame raise %d: covered later" % (style, n))

        stays_above("as designed")
        self.open_item(vorn)  # stay-on-top, as it was
        stays_above("after one Открыть")
        if self.wm in ORDINARY_STYLE_NOT_DONE:
            self.skipTest("the stay-on-top style holds; the ordinary style is not done here: "
                          + ORDINARY_STYLE_NOT_DONE[self.wm])
        self.open_item(vorn)  # an ordinary window
        self.assertTrue(wait_for(lambda: self.keeps_above(vorn) in (None, False), 5), "ordinary, still _NET_WM_STATE_ABOVE")
        for n in range(20):
            self.raise_over_the_panel(wid)
            self.assertTrue(wait_for(lambda: not shown(), 5), "ordinary, raise %d: the panel still covers the window" % n)
            self.assertFalse(wait_for(shown, 0.3), "ordinary, raise %d: the panel came back above" % n)
            # A press on the panel brings it back above, at its place.
            self.desktop.click(*uncovered)
            self.assertTrue(wait_for(shown, 5), "ordinary, raise %d: a press did not bring the panel back" % n)
        self.desktop.screenshot("panel-ordinary-%s.png" % self.wm)
        self.assertEqual(vorn.panel_geometry()["x"], g["x"])
        self.open_item(vorn)  # stay-on-top again
        stays_above("after a third Открыть")
        self.assertEqual(vorn.error_boxes(), [])


matrix_rows(StayOnTop, globals())
del StayOnTop


if __name__ == "__main__":
    main()
