// The X11 unit on a real X server with two screens, the program on the second one
// (run_tray_tests.sh --second-screen): every request must reach the screen DISPLAY names.
#include "system/X11.h"

#include "tests/support/Wait.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

using sys::x11::Window;

xcb_connection_t* conn() { return sys::x11::connection(); }

// The root window as the X tools see it for the same DISPLAY.
Window toolsRoot()
{
    // A separate process makes this answer independent of the unit under test. A timeout or output
    // without an id gives XCB_WINDOW_NONE, which the caller must rule out before comparing. The id
    // is read as hexadecimal, so "0x50d" becomes 1293.
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    if (!p.waitForFinished(10000))
        return XCB_WINDOW_NONE;
    const auto m = QRegularExpression(QStringLiteral("Window id: (0x[0-9a-f]+)")).match(QString::fromLatin1(p.readAll()));
    return m.hasMatch() ? Window(m.captured(1).toUInt(nullptr, 16)) : Window(XCB_WINDOW_NONE);
}

QList<xcb_atom_t> netWmState(Window w)
{
    QList<xcb_atom_t> atoms;
    // The last argument counts 32-bit units, so at most 32 atoms are read.
    auto cookie = xcb_get_property(conn(), 0, w, sys::x11::atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32);
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(conn(), cookie, nullptr)) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        // The length is in bytes: 8 bytes hold two atoms. A window without the property gives
        // length 0 and so an empty list.
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            atoms.append(data[i]);
        free(r);
    }
    return atoms;
}

uint32_t rootEvents()
{
    auto cookie = xcb_get_window_attributes(conn(), sys::x11::root());
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(conn(), cookie, nullptr);
    // This mask covers only what this connection selected, which it shares with Qt; the window
    // manager's selections do not show here.
    const uint32_t mask = r ? r->your_event_mask : 0;
    free(r);
    return mask;
}

// Takes a tray selection with a window of our own, as a tray host would.
Window ownSelection(const char* name)
{
    // The window is never mapped, since owning a selection needs only its id. The caller must
    // destroy it, and the server then releases the selection.
    const Window w = xcb_generate_id(conn());
    xcb_create_window(conn(), XCB_COPY_FROM_PARENT, w, sys::x11::root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(conn(), w, sys::x11::atom(name), XCB_CURRENT_TIME);
    xcb_flush(conn());
    return w;
}

class X11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sys::x11::available())
            GTEST_SKIP() << "needs an X server: run through run_tray_tests.sh --second-screen";
        // With a single screen, the first root and the one DISPLAY names would be the same, and a
        // mix-up could not show.
        if (xcb_setup_roots_length(xcb_get_setup(conn())) < 2)
            GTEST_SKIP() << "needs a display with two screens";
    }
};

TEST_F(X11, TheRootIsTheScreenThatDisplayNames)
{
    const Window first = xcb_setup_roots_iterator(xcb_get_setup(conn())).data->root;
    ASSERT_NE(toolsRoot(), Window(XCB_WINDOW_NONE));
    EXPECT_EQ(sys::x11::root(), toolsRoot());
    EXPECT_NE(sys::x11::root(), first);
    QWidget w;
    w.show();
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn(), xcb_query_tree(conn(), Window(w.winId())), nullptr);
    ASSERT_NE(tree, nullptr);
    // Qt's own window must hang under the same root, or the unit and Qt would be working on
    // different screens.
    EXPECT_EQ(tree->root, sys::x11::root());
    free(tree);
}

TEST_F(X11, RootEventsAreAddedToWhatQtTakes)
{
    const uint32_t before = rootEvents();
    sys::x11::selectRootEvents(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    // Selecting events replaces the connection's whole mask on a window, so the old bits have to
    // be sent again. If before is 0x400000, adding 0x20000 must give 0x420000; a bare 0x20000
    // would cut Qt off from its events.
    EXPECT_EQ(rootEvents(), before | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
}

TEST_F(X11, AtomsAreTheServersOwn)
{
    const xcb_atom_t a = sys::x11::atom("_NET_WM_STATE");
    // The 1 asks for an existing atom only, so this request cannot create the name itself; 13 is
    // the length of the name.
    auto cookie = xcb_intern_atom(conn(), 1, 13, "_NET_WM_STATE");
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn(), cookie, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(a, r->atom);
    free(r);
    EXPECT_EQ(sys::x11::atom("_NET_WM_STATE"), a);
}

TEST_F(X11, TheTrayIsLookedForOnThisScreen)
{
    // The number at the end of the selection's name is the screen's. A tray on screen 0 must not
    // be found from screen 1.
    const Window other = ownSelection("_NET_SYSTEM_TRAY_S0");
    EXPECT_EQ(sys::x11::findTray(), Window(XCB_WINDOW_NONE));
    const Window ours = ownSelection("_NET_SYSTEM_TRAY_S1");
    EXPECT_EQ(sys::x11::findTray(), ours);
    // Destroying both windows gives up the selections, so no later test finds a tray here.
    xcb_destroy_window(conn(), ours);
    xcb_destroy_window(conn(), other);
    xcb_flush(conn());
}

TEST_F(X11, TheWindowManagerOfThisScreenGetsTheHints)
{
    QWidget w;
    w.resize(100, 80);
    // The two calls must stand on either side of show().
    sys::x11::prepareShow(&w);
    w.show();
    sys::x11::afterShow(&w);
    const Window id = Window(w.winId());
    const xcb_atom_t above = sys::x11::atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t skip = sys::x11::atom("_NET_WM_STATE_SKIP_TASKBAR");
    // Waiting for this hint first shows that it is in place before the keep-above requests are
    // sent.
    ASSERT_TRUE(waitFor([&] { return netWmState(id).contains(skip); }, 5000));
    // Only a window manager that hears the request sets the state.
    sys::x11::setKeepAbove(&w, true);
    EXPECT_TRUE(waitFor([&] { return netWmState(id).contains(above); }, 5000));
    sys::x11::setKeepAbove(&w, false);
    EXPECT_TRUE(waitFor([&] { return !netWmState(id).contains(above); }, 5000));
}

} // namespace
