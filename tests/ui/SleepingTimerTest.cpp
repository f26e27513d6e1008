#include "Wait.h"

#include "ui/Application.h"
#include "ui/CheckBox.h"
#include "ui/Edit.h"
#include "ui/Exception.h"
#include "ui/Form.h"
#include "ui/Label.h"
#include "ui/Memo.h"
#include "ui/State.h"
#include "ui/Timer.h"
#include "ui/VirtualTime.h"
#include "system/X11.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <array>
#include <memory>
#include <vector>

using namespace ui;

namespace {

// Each test chooses the sleeping mode it is about and runs on virtual time.
class SleepingTimer : public ::testing::Test {
protected:
    void SetUp() override { setTimerSleep(TimerSleep::On); }
    void TearDown() override
    {
        setTimerSleep(m_before);
        setMissedChangeReporter({});
    }

    // A timer that records when it ticked, in virtual milliseconds.
    TTimer* timer(int interval, std::function<void()> work = {})
    {
        m_timers.push_back(std::make_unique<TTimer>());
        TTimer* t = m_timers.back().get();
        t->setInterval(interval);
        t->OnTimer = [this, t, work](TObject*) {
            ticks.push_back({t, time.elapsed()});
            if (work)
                work();
        };
        return t;
    }
    std::vector<int64_t> ticksOf(const TTimer* t) const
    {
        std::vector<int64_t> out;
        for (const auto& [who, at] : ticks) {
            if (who == t)
                out.push_back(at);
        }
        return out;
    }

    TimerSleep m_before = timerSleep();
    TVirtualTime time;
    std::vector<std::unique_ptr<TTimer>> m_timers;
    std::vector<std::pair<const TTimer*, int64_t>> ticks;
};

class Window : public TForm {
public:
    Window()
    {
        label = make<TLabel>(this);
        edit = make<TEdit>(this);
        memo = make<TMemo>(this);
        box = make<TCheckBox>(this);
    }
    TLabel* label;
    TEdit* edit;
    TMemo* memo;
    TCheckBox* box;
};

TEST_F(SleepingTimer, DueTicksFireInOrderOfTimeAndTiesInOrderOfCreation)
{
    TTimer* a = timer(30);
    TTimer* b = timer(20);
    setTimerSleep(TimerSleep::Off);
    time.advance(60);
    const std::vector<std::pair<const TTimer*, int64_t>> expected = {{b, 20}, {a, 30}, {b, 40}, {a, 60}, {b, 60}};
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(time.elapsed(), 60);
}

TEST_F(SleepingTimer, TheTimeOfDayFollowsVirtualTime)
{
    TApplication app;
    const QDateTime start = app.currentDateTime();
    time.advance(1500);
    EXPECT_EQ(start.msecsTo(app.currentDateTime()), 1500);
}

TEST_F(SleepingTimer, ATickThatChangesNothingSleepsUntilWhatItReadChanges)
{
    Window w;
    TLabel other(&w);
    TTimer* t = timer(100, [&] { w.label->setCaption(w.edit->Text()); });
    time.advance(100);
    EXPECT_TRUE(t->Sleeping());
    time.advance(1000);
    EXPECT_EQ(ticksOf(t), std::vector<int64_t>{100});

    other.setCaption(QStringLiteral("not read by the timer"));
    time.advance(1000);
    EXPECT_EQ(ticksOf(t).size(), 1u);

    // Woken between two points of its rhythm: the next tick falls where it always would have.
    time.advance(50);  // 2150
    w.edit->setText(QStringLiteral("typed"));
    time.advance(300);
    EXPECT_EQ(ticksOf(t), (std::vector<int64_t>{100, 2200, 2300}));
    EXPECT_EQ(w.label->Caption(), QStringLiteral("typed"));
    EXPECT_TRUE(t->Sleeping());
}

TEST_F(SleepingTimer, ABlinkKeepsItsPhaseAcrossASleep)
{
    Window w;
    TTimer* blink = timer(800, [&] { w.label->setCaption(w.box->Checked() ? QStringLiteral("on") : QString()); });
    time.advance(1000);  // slept after the tick at 800
    w.box->setChecked(true);
    time.advance(1000);
    EXPECT_EQ(ticksOf(blink), (std::vector<int64_t>{800, 1600}));
}

TEST_F(SleepingTimer, AUnitLevelVariableCountsAsState)
{
    // The intro's first tick changes nothing but its step.
    Window w;
    State<int> step = 0;
    TTimer* t = timer(100, [&] {
        if (step == 1)
            w.label->setCaption(QStringLiteral("T"));
        if (step == 0)
            step = 1;
    });
    time.advance(200);
    EXPECT_EQ(w.label->Caption(), QStringLiteral("T"));
    EXPECT_EQ(ticksOf(t).size(), 2u);
}

TEST_F(SleepingTimer, ATimerThatReadsTheTimeOfDayNeverSleeps)
{
    TApplication app;
    TTimer* clock = timer(1000, [&] { app.currentDateTime(); });
    time.advance(5000);
    EXPECT_FALSE(clock->Sleeping());
    EXPECT_EQ(ticksOf(clock).size(), 5u);
}

TEST_F(SleepingTimer, SwitchingOnOrANewIntervalStartsAFreshRhythmAndWakes)
{
    TTimer* t = timer(100);
    time.advance(150);
    ASSERT_TRUE(t->Sleeping());
    t->setInterval(1000);  // at 150
    EXPECT_FALSE(t->Sleeping());
    time.advance(1000);
    t->setEnabled(false);  // at 1150
    time.advance(30);
    t->setEnabled(true);  // at 1180
    time.advance(1000);
    EXPECT_EQ(ticksOf(t), (std::vector<int64_t>{100, 1150, 2180}));
}

TEST_F(SleepingTimer, WithSleepingOffEveryTimerTicks)
{
    setTimerSleep(TimerSleep::Off);
    TTimer* t = timer(10);
    time.advance(1000);
    EXPECT_EQ(ticksOf(t).size(), 100u);
    EXPECT_FALSE(t->Sleeping());
}

TEST_F(SleepingTimer, ACheckModeReportsAChangeTheSleepWouldHaveMissed)
{
    setTimerSleep(TimerSleep::Check);
    QStringList reports;
    setMissedChangeReporter([&](const QString& r) { reports << r; });
    Window w;
    int hidden = 0;  // state the layer cannot see: the timer would freeze on it
    TTimer* t = timer(10, [&] {
        if (++hidden == 3)
            w.label->setCaption(QStringLiteral("late"));
    });
    time.advance(100);
    EXPECT_EQ(ticksOf(t).size(), 10u);  // ticking on in the shadow
    EXPECT_EQ(w.label->Caption(), QStringLiteral("late"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(QLatin1String("10 ms"))) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].contains(QLatin1String("label's caption"))) << reports[0].toStdString();
}

// The proof of sleeping compares runs with sleeping off and on. A sleeper woken at a moment of
// its rhythm ticks then if its turn in that moment is still to come, as it would have ticked
// after the waking change; if its turn has passed, it would have ticked before the change.
TEST_F(SleepingTimer, AWakeAtAPointOfTheRhythmKeepsTheOrderOfThatMoment)
{
    for (const TimerSleep mode : {TimerSleep::Off, TimerSleep::On}) {
        SCOPED_TRACE(mode == TimerSleep::Off ? "off" : "on");
        setTimerSleep(mode);
        ticks.clear();
        Window w;
        TLabel seen(&w);
        TLabel copy(&w);
        const int64_t t0 = time.elapsed();
        TTimer* early = timer(100, [&] { copy.setCaption(seen.Caption()); });
        State<int> count = 0;
        timer(50, [&] {
            if (count < 3) {
                ++count;
            } else if (count == 3) {
                count = 4;
                seen.setCaption(QStringLiteral("x"));  // at t0 + 200
            }
        });
        QStringList later;
        timer(100, [&] { later << seen.Caption(); });
        time.advance(250);
        EXPECT_EQ(later, (QStringList{QString(), QStringLiteral("x")}));
        EXPECT_EQ(copy.Caption(), QString());
        time.advance(50);
        EXPECT_EQ(copy.Caption(), QStringLiteral("x"));
        EXPECT_EQ(ticksOf(early).back(), t0 + 300);
        m_timers.clear();
    }
}

TEST_F(SleepingTimer, AnErrorBoxLetsOtherTimersTickButNotItsOwn)
{
    TApplication app;
    TTimer* other = timer(10);
    setTimerSleep(TimerSleep::Off);
    int boxes = 0;
    app.setErrorReporter([&](const QString&, const QString&) {
        ++boxes;
        time.advance(100);  // the box stays open for a while
    });
    TTimer* failing = timer(30, [] { throw Exception(QStringLiteral("failed")); });
    time.advance(30);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(ticksOf(failing), std::vector<int64_t>{30});
    EXPECT_EQ(ticksOf(other).size(), 13u);  // 10 ... 130
    // The ticks missed while its box was open are dropped; the rhythm stays.
    app.setErrorReporter([&](const QString&, const QString&) { ++boxes; });
    time.advance(30);  // 160
    EXPECT_EQ(ticksOf(failing), (std::vector<int64_t>{30, 150}));
}

// Input and the window system change what a handler reads without any setter.
TEST_F(SleepingTimer, WidgetsOwnChangesAndWindowMovesWake)
{
    Window w;
    w.Show();
    const struct {
        const char* what;
        std::function<int()> read;
        std::function<void()> change;
    } cases[] = {
        {"typing in an edit box", [&] { return int(w.edit->Text().size()); },
         [&] { QTest::keyClicks(w.edit->edit(), QStringLiteral("ab")); }},
        {"typing in a memo", [&] { return int(w.memo->Text().size()); },
         [&] { w.memo->memo()->insertPlainText(QStringLiteral("ab")); }},
        {"a check box toggled by an input method", [&] { return int(w.box->Checked()); },
         [&] { static_cast<QAbstractButton*>(w.box->widget())->toggle(); }},
        {"a move by the window manager", [&] { return w.Left(); },
         [&] { w.widget()->windowHandle()->setPosition(w.Left() + 7, w.Top()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int last = -1;
        TTimer* t = timer(10, [&] { last = c.read(); });
        time.advance(20);
        ASSERT_TRUE(t->Sleeping());
        const int before = last;
        c.change();
        QCoreApplication::processEvents();
        EXPECT_FALSE(t->Sleeping());
        time.advance(10);
        EXPECT_NE(last, before);
        t->setEnabled(false);
    }
}

TEST_F(SleepingTimer, TheScreensSizeIsStateToo)
{
    int width = 0;
    TTimer* t = timer(10, [&] { width = Screen->Width(); });
    time.advance(20);
    ASSERT_TRUE(t->Sleeping());
    Screen->setSizeForTesting(QSize(800, 600));
    time.advance(10);
    EXPECT_EQ(width, 800);
    Screen->setSizeForTesting(QSize());
}

TEST(UnitState, AssigningTheSameValueChangesNothing)
{
    const TimerSleep before = timerSleep();
    setTimerSleep(TimerSleep::On);
    TVirtualTime time;
    State<int> n = 4;
    State<QString> text = QStringLiteral("a");
    State<std::array<QString, 3>> cells;
    int ticks = 0;
    TTimer t;
    t.setInterval(10);
    t.OnTimer = [&](TObject*) {
        ++ticks;
        n = 4;
        text = QStringLiteral("a");
        cells[1] = QString();
    };
    time.advance(100);
    EXPECT_EQ(ticks, 1);
    cells[1] = QStringLiteral("x");  // an element read by the tick wakes it
    time.advance(10);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(QString(cells[1]), QString());
    setTimerSleep(before);
}

// On the real clock a sleeping timer asks for no ticks at all.
TEST(SleepingTimerOnTheRealClock, StopsAskingForTicksAndWakesOnItsRhythm)
{
    const TimerSleep before = timerSleep();
    setTimerSleep(TimerSleep::On);
    Window w;
    TTimer t;
    t.setInterval(400);
    int ticks = 0;
    QElapsedTimer sinceTick;
    t.OnTimer = [&](TObject*) {
        ++ticks;
        sinceTick.start();
        w.label->Caption();
    };
    ASSERT_TRUE(waitFor([&] { return ticks == 1; }, 5000));
    EXPECT_TRUE(t.Sleeping());
    EXPECT_FALSE(t.qtimer().isActive());
    ASSERT_TRUE(waitFor([&] { return sinceTick.elapsed() >= 200; }, 5000));
    w.label->setCaption(QStringLiteral("x"));
    EXPECT_TRUE(t.qtimer().isActive());
    EXPECT_LE(t.qtimer().remainingTime(), 210);  // the rest of the interval, not a fresh one
    EXPECT_TRUE(waitFor([&] { return ticks == 2; }, 5000));
    setTimerSleep(before);
}

} // namespace

namespace {

// On a real X server with a window manager (run through run_tray_tests.sh): a frame changed by
// the window manager changes a framed window's outer size without moving or resizing it.
TEST(SleepingTimerOnX11, AFrameChangeWakesATimerThatReadsTheOuterWidth)
{
    if (!sys::x11::available())
        GTEST_SKIP() << "needs an X server with a window manager: run through run_tray_tests.sh";
    const TimerSleep before = timerSleep();
    setTimerSleep(TimerSleep::On);
    Window w;
    w.setBorderStyle(TBorderStyle::bsSingle);
    w.setClientSize(100, 100);
    w.Show();
    ASSERT_TRUE(waitFor([&] { return w.Width() > w.ClientWidth(); }, 10000)) << "the window manager never framed it";
    TTimer t;
    t.setInterval(20);
    int seenWidth = 0;
    t.OnTimer = [&](TObject*) { seenWidth = w.Width(); };
    ASSERT_TRUE(waitFor([&] { return t.Sleeping(); }, 5000));
    const int framed = seenWidth;

    // What the window manager says when it gives the window a wider frame.
    const uint32_t extents[] = {30, 30, 25, 5};
    xcb_change_property(sys::x11::connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(w.widget()->winId()),
                        sys::x11::atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4, extents);
    xcb_flush(sys::x11::connection());
    EXPECT_TRUE(waitFor([&] { return seenWidth == 160; }, 5000)) << "framed " << framed << ", seen " << seenWidth;
    setTimerSleep(before);
}

} // namespace
