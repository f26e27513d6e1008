// The tray icon without a display (Qt's offscreen platform): it stands alone in the screen
// corner, and Qt's own mouse handling turns presses into the tray callback's messages.
#include "system/TrayIcon.h"

#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

QIcon redIcon()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::red);
    return QIcon(picture);
}

// Each test gets a fresh icon that has not been added yet, and an empty message list. The handler
// set in SetUp holds a pointer to the fixture, so a test that installs its own handler must do the
// recording itself.
class TrayIconOffscreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray = sys::TrayIcon::create();
        tray->onMessage = [this](int message) { messages.push_back(message); };
    }

    // Gives the native window rather than the widget, so that the simulated mouse input passes
    // through Qt's own window handling first. It is null when the icon has no widget or a hidden
    // one.
    QWindow* shown() const
    {
        QWidget* w = tray->widgetForTesting();
        return w && w->isVisible() ? w->windowHandle() : nullptr;
    }

    // Messages come from the event loop, not from inside the press.
    std::vector<int> delivered()
    {
        QCoreApplication::processEvents();
        // Takes the messages out and leaves the list empty, so a second call reports only what
        // came after the first.
        return std::exchange(messages, {});
    }

    std::unique_ptr<sys::TrayIcon> tray;
    std::vector<int> messages;
};

TEST_F(TrayIconOffscreen, StandsAloneInTheBottomRightCorner)
{
    // The route is already known before the first add, while the widget exists only between add
    // and remove.
    EXPECT_EQ(tray->route(), "window");
    EXPECT_EQ(tray->widgetForTesting(), nullptr);
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    QWidget* w = tray->widgetForTesting();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // 1000 + 24 = 1024 and 744 + 24 = 768, so the icon touches both edges of a 1024 x 768 screen.
    // The check holds for that size only.
    EXPECT_EQ(w->geometry(), QRect(1000, 744, 24, 24));
    EXPECT_EQ(w->toolTip(), "Tarvek Olmund");
    EXPECT_TRUE(w->windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w->testAttribute(Qt::WA_QuitOnClose));

    tray->remove();
    EXPECT_EQ(tray->widgetForTesting(), nullptr);
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    EXPECT_NE(shown(), nullptr);
}

struct Gesture {
    const char* name;
    Qt::MouseButton button;
    bool doubleClick;
    std::vector<int> expected;
};

// GoogleTest finds this by argument type and prints the name in its reports.
void PrintTo(const Gesture& g, std::ostream* os) { *os << g.name; }

class TrayIconGestures : public TrayIconOffscreen, public ::testing::WithParamInterface<Gesture> {};

TEST_P(TrayIconGestures, ReachTheOwnerAsMouseMessages)
{
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    QWindow* w = shown();
    ASSERT_NE(w, nullptr);
    const Gesture& g = GetParam();
    if (g.doubleClick)
        QTest::mouseDClick(w, g.button, {}, QPoint(5, 5));
    else
        QTest::mouseClick(w, g.button, {}, QPoint(5, 5));
    EXPECT_EQ(delivered(), g.expected);
}

// The names become part of the test names, so they must be unique and free of spaces. A
// double-click is expected as the plain press message followed by the double one, and the back
// button as no message.
INSTANTIATE_TEST_SUITE_P(, TrayIconGestures,
                         ::testing::Values(Gesture{"Left", Qt::LeftButton, false, {513}},
                                           Gesture{"LeftDouble", Qt::LeftButton, true, {513, 515}},
                                           Gesture{"Right", Qt::RightButton, false, {516}},
                                           Gesture{"RightDouble", Qt::RightButton, true, {516, 518}},
                                           Gesture{"Middle", Qt::MiddleButton, false, {519}},
                                           Gesture{"MiddleDouble", Qt::MiddleButton, true, {519, 521}},
                                           Gesture{"Back", Qt::BackButton, false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayIconOffscreen, OwnerMayTakeTheIconAwayInsideItsHandler)
{
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    // The handler runs once for each of the two messages, so the second remove() meets an icon
    // that is already gone.
    tray->onMessage = [this](int message) {
        messages.push_back(message);
        tray->remove();
    };
    QTest::mouseDClick(shown(), Qt::MiddleButton, {}, QPoint(5, 5));
    // The first press took the icon away; the double-click that followed still reaches the owner.
    EXPECT_EQ(delivered(), (std::vector<int>{519, 521}));
    EXPECT_EQ(tray->widgetForTesting(), nullptr);
}

TEST_F(TrayIconOffscreen, OwnerMayDestroyTheIconInsideItsHandler)
{
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    tray->onMessage = [this](int message) {
        // Recorded before the reset, because the icon owns onMessage and destroying it may take
        // this handler's captures along.
        messages.push_back(message);
        tray.reset();
    };
    QTest::mouseDClick(shown(), Qt::MiddleButton, {}, QPoint(5, 5));
    // Nothing reaches the owner from an icon it has destroyed.
    EXPECT_EQ(delivered(), (std::vector<int>{519}));
    EXPECT_EQ(tray, nullptr);
}

TEST_F(TrayIconOffscreen, PressWithoutOwnerIsHarmless)
{
    // Calling an empty std::function throws, so a press must get through without calling it.
    tray->onMessage = nullptr;
    tray->add(redIcon(), QStringLiteral("Tarvek Olmund"));
    QTest::mouseClick(shown(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(delivered().empty());
}

} // namespace
