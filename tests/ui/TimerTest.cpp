#include "ui/Application.h"
#include "ui/Exception.h"
#include "ui/Timer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// Runs the event loop until done() or the watchdog fires; returns whether done() came true.
template <class Pred>
bool runUntil(Pred done, int watchdogMs = 5000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(watchdogMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    runUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
}

TEST(Timer, SettingEnabledToItsCurrentValueKeepsTheRhythm)
{
    TTimer t;
    t.setInterval(400);
    spin(200);
    t.setEnabled(true);
    t.setInterval(400);
    // Still counting down from the first start, not from now.
    EXPECT_LE(t.qtimer().remainingTime(), 250);
}

TEST(Timer, SwitchingAStoppedTimerOnWaitsAFullInterval)
{
    TTimer t;
    t.setInterval(400);
    spin(200);
    t.setEnabled(false);
    EXPECT_FALSE(t.qtimer().isActive());
    t.setEnabled(true);
    EXPECT_GT(t.qtimer().remainingTime(), 300);
}

TEST(Timer, ANewIntervalStartsAFreshCount)
{
    TTimer t;
    t.setInterval(400);
    spin(200);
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
    EXPECT_TRUE(runUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(reported, ticks);
}

TEST(Timer, ADisabledTimerNeverTicks)
{
    TTimer t;
    t.setEnabled(false);
    t.setInterval(5);
    int ticks = 0;
    t.OnTimer = [&](TObject*) { ++ticks; };
    spin(60);
    EXPECT_EQ(ticks, 0);
}

} // namespace
