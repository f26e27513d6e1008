// The tray icon on a real X server (run_tray_tests.sh starts Xvfb, openbox and a session bus):
// trayer as the XEmbed tray, xdotool as the user's hand, and a stand-in StatusNotifierItem host.
#include "system/TrayIcon.h"
#include "system/X11.h"

#include "tests/support/Wait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Window = xcb_window_t;

xcb_connection_t* conn() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

Window rootWindow() { return xcb_setup_roots_iterator(xcb_get_setup(conn())).data->root; }

Window trayOwner()
{
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(conn(), xcb_get_selection_owner(conn(), sys::x11::atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    const Window owner = r ? r->owner : Window(XCB_WINDOW_NONE);
    free(r);
    return owner;
}

// A window of the test's own that counts the close requests it gets and stays.
class CloseCounter : public QWidget {
public:
    int requests = 0;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        ++requests;
        e->ignore();
    }
};

// Everything the X server has sent so far has been handled, and what it made the icon post has
// reached the owner: a close request sent to a window of our own comes back through the same
// queue, behind every press before it.
bool xSettled()
{
    static CloseCounter* counter = [] {
        auto* w = new CloseCounter;
        w->winId();
        return w;
    }();
    const int before = counter->requests;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = Window(counter->winId());
    ev.type = sys::x11::atom("WM_PROTOCOLS");
    ev.data.data32[0] = sys::x11::atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn(), 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(conn());
    const bool settled = waitFor([&] { return counter->requests > before; }, 5000);
    QCoreApplication::sendPostedEvents();
    return settled;
}

// When the user last pressed anything, so that the next gesture is not taken for a double-click.
QElapsedTimer lastPress;

Window parentOf(Window w)
{
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(conn(), xcb_query_tree(conn(), w), nullptr);
    const Window parent = r ? r->parent : Window(XCB_WINDOW_NONE);
    free(r);
    return parent;
}

Window topLevelOf(Window w)
{
    for (Window p = parentOf(w); p != XCB_WINDOW_NONE && p != rootWindow(); p = parentOf(w))
        w = p;
    return w;
}

// Where the top-level window stands in the root's stacking order (higher is nearer the user).
int stackingIndex(Window w)
{
    const Window top = topLevelOf(w);
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(conn(), xcb_query_tree(conn(), rootWindow()), nullptr);
    int index = -1;
    if (r) {
        const Window* children = xcb_query_tree_children(r);
        for (int i = 0; i < xcb_query_tree_children_length(r); ++i)
            if (children[i] == top)
                index = i;
        free(r);
    }
    return index;
}

bool viewable(Window w)
{
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(conn(), xcb_get_window_attributes(conn(), w), nullptr);
    const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    free(r);
    return v;
}

QRect onScreen(Window w)
{
    QRect rect;
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn(), xcb_get_geometry(conn(), w), nullptr)) {
        if (auto* t = xcb_translate_coordinates_reply(conn(), xcb_translate_coordinates(conn(), w, rootWindow(), 0, 0), nullptr)) {
            rect = QRect(t->dst_x, t->dst_y, g->width, g->height);
            free(t);
        }
        free(g);
    }
    return rect;
}

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString hex(Window w) { return QStringLiteral("0x") + QString::number(w, 16); }

// Presses the mouse on the window the way the user would: the pointer moves there first.
bool clickOn(Window w, const QStringList& click)
{
    const bool done = xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), hex(w), QStringLiteral("5"), QStringLiteral("5")})
        && xdotool(QStringList{QStringLiteral("click")} + click);
    lastPress.start();
    return done;
}

QIcon redIcon()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::red);
    return QIcon(picture);
}

// An XEmbed tray: trayer (GTK's socket) and tint2 (its own implementation).
struct TrayHost {
    QString program;
    QStringList arguments;
};

const TrayHost trayerHost{QStringLiteral("trayer"),
                          {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"), QStringLiteral("right"),
                           QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
                           QStringLiteral("--height"), QStringLiteral("24")}};
const TrayHost tint2Host{QStringLiteral("tint2"), {}};

void PrintTo(const TrayHost& host, std::ostream* os) { *os << host.program.toStdString(); }

class TrayX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server: run through run_tray_tests.sh";
        ASSERT_EQ(trayOwner(), Window(XCB_WINDOW_NONE)) << "another tray is running on this display";
    }

    void TearDown() override
    {
        tray.reset();
        stopTray();
    }

    void startTrayer() { startTray(trayerHost); }

    void startTray(const TrayHost& host)
    {
        if (QStandardPaths::findExecutable(host.program).isEmpty())
            GTEST_SKIP() << host.program.toStdString() << " is not installed";
        trayProcess.setProcessChannelMode(QProcess::MergedChannels);
        trayProcess.start(host.program, host.arguments);
        ASSERT_TRUE(trayProcess.waitForStarted(5000));
        ASSERT_TRUE(waitFor([] { return trayOwner() != XCB_WINDOW_NONE; }, 10000))
            << host.program.toStdString() << " did not take the tray; "
            << (trayProcess.state() == QProcess::NotRunning ? "it ended" : "it runs") << ", saying:\n"
            << trayProcess.readAll().toStdString();
    }

    void stopTray()
    {
        if (trayProcess.state() == QProcess::NotRunning)
            return;
        trayProcess.terminate();
        if (!trayProcess.waitForFinished(5000))
            trayProcess.kill();
        trayProcess.waitForFinished(5000);
        EXPECT_TRUE(waitFor([] { return trayOwner() == XCB_WINDOW_NONE; }, 5000));
    }

    // Creates the icon; it adds to the events Qt takes from the root window, never replaces them.
    void createTray()
    {
        const uint32_t before = rootEvents();
        tray = sys::TrayIcon::create();
        tray->onMessage = [this](int message) { messages.push_back(message); };
        EXPECT_EQ(rootEvents() & before, before);
        EXPECT_TRUE(rootEvents() & XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    }

    static uint32_t rootEvents()
    {
        xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(conn(), xcb_get_window_attributes(conn(), rootWindow()), nullptr);
        const uint32_t mask = r ? r->your_event_mask : 0;
        free(r);
        return mask;
    }

    // The icon's window once the tray has taken it in and given it its place, else 0. A tray maps
    // the window first and sizes and moves it a few milliseconds later, in steps (trayer: 1 px
    // wide, or our own 24 x 24 beside its final place), so the place counts once it holds still.
    Window docked()
    {
        Window id = XCB_WINDOW_NONE;
        QRect last;
        QElapsedTimer held;
        (void)waitFor([&] {
            QWidget* w = tray->widgetForTesting();
            if (!w || tray->route() != QLatin1String("xembed"))
                return false;
            id = Window(w->winId());
            if (parentOf(id) == rootWindow() || !viewable(id))
                return false;
            const QRect at = onScreen(id);
            if (at != last || !held.isValid()) {
                last = at;
                held.start();
            }
            return held.elapsed() >= 100;
        }, 5000);
        return id;
    }

    // The stand-alone icon's window once it is on the screen, else 0.
    Window standalone()
    {
        Window id = XCB_WINDOW_NONE;
        (void)waitFor([&] {
            QWidget* w = tray->widgetForTesting();
            if (!w || tray->route() != QLatin1String("window"))
                return false;
            id = Window(w->winId());
            return viewable(id);
        }, 5000);
        return id;
    }

    // Waits for n messages, and makes sure that no more are on their way.
    std::vector<int> awaitMessages(size_t n)
    {
        EXPECT_TRUE(waitFor([&] { return messages.size() >= n; }, 5000));
        EXPECT_TRUE(xSettled());
        return std::exchange(messages, {});
    }

    // Keeps one gesture's presses from making a double-click with the next one's.
    static void pause()
    {
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100;
        ASSERT_TRUE(waitFor([&] { return !lastPress.isValid() || lastPress.elapsed() > interval; }, 2 * interval));
    }

    QProcess trayProcess;
    std::unique_ptr<sys::TrayIcon> tray;
    std::vector<int> messages;
};

struct Gesture {
    const char* name;
    QStringList click;
    std::vector<int> expected;
};

const QStringList doubleClick{QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80")};

const Gesture gestures[] = {
    {"left", {QStringLiteral("1")}, {513}},
    {"left double", doubleClick + QStringList{QStringLiteral("1")}, {513, 515}},
    {"right", {QStringLiteral("3")}, {516}},
    {"right double", doubleClick + QStringList{QStringLiteral("3")}, {516, 518}},
    {"middle", {QStringLiteral("2")}, {519}},
    {"middle double", doubleClick + QStringList{QStringLiteral("2")}, {519, 521}},
    {"middle triple", {QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("2")}, {519, 521, 519}},
};

class TrayX11Hosts : public TrayX11, public ::testing::WithParamInterface<TrayHost> {};

TEST_P(TrayX11Hosts, DockedIconSeesEveryGesture)
{
    startTray(GetParam());
    createTray();
    EXPECT_EQ(tray->route(), "xembed");
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    const Window icon = docked();
    ASSERT_NE(icon, Window(XCB_WINDOW_NONE));
    EXPECT_EQ(tray->widgetForTesting()->toolTip(), "Tarvek Olmund");
    // In the panel at the bottom of the screen, at a size that shows the icon. The host may
    // give the size a moment after it has mapped the icon (seen on a loaded machine).
    QRect at;
    (void)waitFor([&] {
        at = onScreen(icon);
        return at.width() >= 16 && at.height() >= 16;
    }, 5000);
    EXPECT_GE(at.width(), 16);
    EXPECT_GE(at.height(), 16);
    EXPECT_TRUE(QRect(0, 700, 1024, 68).contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();

    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.name);
        pause();
        ASSERT_TRUE(clickOn(icon, g.click));
        EXPECT_EQ(awaitMessages(g.expected.size()), g.expected);
    }
}

TEST_P(TrayX11Hosts, IconComesBackWhenTheTrayRestarts)
{
    startTray(GetParam());
    createTray();
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    ASSERT_NE(docked(), Window(XCB_WINDOW_NONE));

    stopTray();
    // Without a tray the stand-alone icon keeps the program within reach.
    const Window alone = standalone();
    ASSERT_NE(alone, Window(XCB_WINDOW_NONE));
    EXPECT_EQ(onScreen(alone), QRect(1000, 744, 24, 24));

    startTray(GetParam());
    const Window icon = docked();
    ASSERT_NE(icon, Window(XCB_WINDOW_NONE));
    EXPECT_GE(onScreen(icon).width(), 16);
    EXPECT_FALSE(viewable(alone));
    pause();
    ASSERT_TRUE(clickOn(icon, {QStringLiteral("1")}));
    EXPECT_EQ(awaitMessages(1), std::vector<int>{513});
}

INSTANTIATE_TEST_SUITE_P(, TrayX11Hosts, ::testing::Values(trayerHost, tint2Host),
                         [](const auto& info) { return info.param.program.toStdString(); });

TEST_F(TrayX11, StandaloneIconUntilATrayStarts)
{
    createTray();
    EXPECT_EQ(tray->route(), "window");
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    const Window alone = standalone();
    ASSERT_NE(alone, Window(XCB_WINDOW_NONE));
    // Exactly in the corner, with no frame of the window manager around it.
    EXPECT_EQ(onScreen(alone), QRect(1000, 744, 24, 24));
    EXPECT_EQ(parentOf(alone), rootWindow());
    EXPECT_EQ(tray->widgetForTesting()->toolTip(), "Tarvek Olmund");

    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.name);
        pause();
        ASSERT_TRUE(clickOn(alone, g.click));
        EXPECT_EQ(awaitMessages(g.expected.size()), g.expected);
    }

    // Another window over the corner does not bury it: when the window manager restacks or
    // activates windows, the icon rises above them again.
    QWidget cover;
    cover.showMaximized();
    const Window coverId = Window(cover.winId());
    ASSERT_TRUE(waitFor([&] { return viewable(coverId); }, 5000));
    const uint32_t bottom = XCB_STACK_MODE_BELOW;
    xcb_configure_window(conn(), alone, XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
    ASSERT_LT(stackingIndex(alone), stackingIndex(coverId));
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), hex(coverId)}));
    EXPECT_TRUE(waitFor([&] { return stackingIndex(alone) > stackingIndex(coverId); }, 5000));
    cover.hide();

    startTrayer();
    const Window icon = docked();
    ASSERT_NE(icon, Window(XCB_WINDOW_NONE));
    EXPECT_FALSE(viewable(alone));
    pause();
    ASSERT_TRUE(clickOn(icon, {QStringLiteral("2")}));
    EXPECT_EQ(awaitMessages(1), std::vector<int>{519});
}

TEST_F(TrayX11, RemovedIconStaysAwayWhenATrayStarts)
{
    startTrayer();
    createTray();
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    const Window icon = docked();
    ASSERT_NE(icon, Window(XCB_WINDOW_NONE));
    tray->remove();
    EXPECT_EQ(tray->widgetForTesting(), nullptr);
    EXPECT_TRUE(waitFor([&] { return !viewable(icon); }, 5000));

    stopTray();
    startTrayer();
    // Neither docked nor standing alone, for longer than the icon waits for a tray before it
    // stands alone.
    EXPECT_FALSE(waitFor([&] { return tray->widgetForTesting() != nullptr; }, 1500));
}

TEST_F(TrayX11, OwnerMayRunAMenuOrABoxOrEndInsideItsHandler)
{
    startTrayer();
    createTray();
    bool menuClosed = false;
    bool boxClosed = false;
    tray->onMessage = [&](int message) {
        messages.push_back(message);
        if (message == 516) {
            // The panel's menu, at the bottom right corner; the user closes it with Escape.
            QMenu menu;
            menu.addAction(QStringLiteral("Убрать"));
            QTimer escape;
            QObject::connect(&escape, &QTimer::timeout, [&] {
                if (menu.isVisible() && QApplication::activePopupWidget() == &menu) {
                    escape.stop();
                    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                }
            });
            escape.start(50);
            QTimer::singleShot(10000, &menu, &QMenu::close);
            menu.exec(QPoint(1024, 738));
            menuClosed = true;
        } else if (message == 513 && !boxClosed) {
            QDialog box;
            box.setModal(true);
            QTimer ok;
            QObject::connect(&ok, &QTimer::timeout, [&] {
                if (box.isVisible())
                    box.accept();
            });
            ok.start(100);
            box.exec();
            boxClosed = true;
        } else if (message == 521) {
            tray.reset();
        }
    };
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    const Window icon = docked();
    ASSERT_NE(icon, Window(XCB_WINDOW_NONE));

    ASSERT_TRUE(clickOn(icon, {QStringLiteral("3")}));
    EXPECT_EQ(awaitMessages(1), std::vector<int>{516});
    EXPECT_TRUE(waitFor([&] { return menuClosed; }, 10000));
    pause();
    ASSERT_TRUE(clickOn(icon, {QStringLiteral("1")}));
    EXPECT_EQ(awaitMessages(1), std::vector<int>{513});
    EXPECT_TRUE(boxClosed);
    // After the menu and the box the icon still takes every press.
    pause();
    ASSERT_TRUE(clickOn(icon, {QStringLiteral("1")}));
    EXPECT_EQ(awaitMessages(1), std::vector<int>{513});
    pause();
    ASSERT_TRUE(clickOn(icon, doubleClick + QStringList{QStringLiteral("2")}));
    EXPECT_EQ(awaitMessages(2), (std::vector<int>{519, 521}));
    EXPECT_EQ(tray, nullptr);
    EXPECT_TRUE(waitFor([&] { return !viewable(icon); }, 5000));
}

struct Activation {
    const char* name;
    QByteArray calls;
    std::vector<int> expected;
};

TEST_F(TrayX11, StatusNotifierHostGetsTheIcon)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus";
    QProcess host;
    host.start(QStringLiteral(VORN_TRAY_SNI_WATCHER), QStringList{});
    ASSERT_TRUE(host.waitForStarted(5000));
    auto line = [&host] {
        (void)waitFor([&] { return host.canReadLine() || host.state() == QProcess::NotRunning; }, 5000);
        return QString::fromUtf8(host.readLine()).trimmed();
    };
    ASSERT_EQ(line(), "ready");

    createTray();
    EXPECT_EQ(tray->route(), "statusnotifier");
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    EXPECT_TRUE(line().startsWith(QLatin1String("item ")));
    EXPECT_EQ(tray->widgetForTesting(), nullptr);

    const Activation activations[] = {
        {"click", "Activate\n", {513}},
        {"double click", "Activate\nActivate\n", {513, 515}},
        {"context menu", "ContextMenu\n", {516}},
        {"middle click", "SecondaryActivate\n", {519}},
        {"middle double click", "SecondaryActivate\nSecondaryActivate\n", {519, 521}},
    };
    for (const Activation& a : activations) {
        SCOPED_TRACE(a.name);
        pause();
        // A call of another kind follows the gesture's calls. They all come in order over the
        // host's one connection, so once its message is in, no more of the gesture's can come.
        const bool lastIsMenu = a.calls.endsWith("ContextMenu\n");
        const int mark = lastIsMenu ? 513 : 516;
        host.write(a.calls + (lastIsMenu ? "Activate\n" : "ContextMenu\n"));
        lastPress.start();
        const auto marks = [&] { return std::count(messages.begin(), messages.end(), mark); };
        const auto expectedMarks = std::count(a.expected.begin(), a.expected.end(), mark);
        ASSERT_TRUE(waitFor([&] { return marks() > expectedMarks; }, 5000));
        std::vector<int> got = std::exchange(messages, {});
        EXPECT_EQ(got.back(), mark);
        got.pop_back();
        EXPECT_EQ(got, a.expected);
    }

    tray.reset();
    host.closeWriteChannel();
    EXPECT_TRUE(host.waitForFinished(5000));
}

} // namespace
