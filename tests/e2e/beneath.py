"""A plain window for the end-to-end tests to put beneath the program's see-through windows: it
shows one colour and prints "press X Y" (root coordinates) for every button press.
    beneath.py X Y WIDTH HEIGHT #RRGGBB"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    x, y, w, h = (int(v) for v in sys.argv[1:5])
    css = Gtk.CssProvider()
    css.load_from_data(("window { background-color: %s; }" % sys.argv[5]).encode())
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    win = Gtk.Window(title="beneath")
    win.set_decorated(False)
    win.set_default_size(w, h)
    win.move(x, y)
    area = Gtk.DrawingArea()
    area.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)

    def press(widget, event):
        print("press %d %d" % (event.x_root, event.y_root), flush=True)

    area.connect("button-press-event", press)
    win.add(area)
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    print("ready", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
