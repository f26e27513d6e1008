#include "Wait.h"

#include "ui/Application.h"
#include "ui/Exception.h"
#include "ui/Timer.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Half of the interval has gone by once the timer has that much left.
bool halfwayThrough(TTimer& t) { return waitFor([&] { return t.qtimer().remainingTime() <= t.Interval() / 2; }, 5000); }

TEST(Timer, SettingEnabledToItsCurrentValueKeepsTheRhythm)
{
    TTimer t;
    t.setInterval(400);
    ASSERT_TRUE(halfwayThrough(t));
    t.setEnabled(true);
    t.setInterval(400);
    // Still counting down from the first start, not from now.
    EXPECT_LE(t.qtimer().remainingTime(), 250);
}

TEST(Timer, SwitchingAStoppedTimerOnWaitsAFullInterval)
{
    TTimer t;
    t.setInterval(400);
    ASSERT_TRUE(halfwayThrough(t));
    t.setEnabled(false);
    EXPECT_FALSE(t.qtimer().isActive());
    t.setEnabled(true);
    EXPECT_GT(t.qtimer().remainingTime(), 300);
}

TEST(Timer, ANewIntervalStartsAFreshCount)
{
    TTimer t;
    t.setInterval(400);
    ASSERT_TRUE(halfwayThrough(t));
    t.setInterval(1000);
    EXPECT_GT(t.qtimer().remainingTime(), 900);
}

TEST(Timer, TicksRunThroughTheErrorReportAndKeepComing)
{
    TApplication app;
    int reported = 0;
    app.setErrorReporter([&](const QString&, const QString&) { ++reported; });
    TTimer t;
    t.setInterval(5);
    int ticks = 0;
    t.OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, &t);
        ++ticks;
        throw Exception(QStringLiteral("tick failed"));
    };
    EXPECT_TRUE(waitFor([&] { return ticks >= 3; }, 5000));
    EXPECT_EQ(reported, ticks);
}

TEST(Timer, ADisabledTimerNeverTicks)
{
    TTimer t;
    t.setEnabled(false);
    t.setInterval(5);
    int ticks = 0;
    t.OnTimer = [&](TObject*) { ++ticks; };
    // A running timer of the same interval marks the time in which the other would have ticked.
    TTimer running;
    running.setInterval(5);
    int runningTicks = 0;
    running.OnTimer = [&](TObject*) { ++runningTicks; };
    ASSERT_TRUE(waitFor([&] { return runningTicks >= 10; }, 5000));
    EXPECT_EQ(ticks, 0);
}

} // namespace
