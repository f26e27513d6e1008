/*
 * Tests date and time values, their text form, and the functions that read the current time. A
 * value counts days from 30 December 1899, with the time of day as its fraction. The text tests
 * build values from fixed dates and pass their own format settings, so they need no application.
 * The tests of the current time put a FakeClock on an application and follow it through Now, Date
 * and Time, then check that the real clock returns when the fake is gone.
 */
#include "FakeClock.h"

#include "ui/Application.h"
#include "ui/DateTime.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

const QDate dayZero(1899, 12, 30);

// On day zero the whole part is 0, so the value is the time of day alone: 6:00 gives 0.25.
ui::TDateTime timeOfDay(int h, int m, int s, int ms = 0) { return ui::fromQDateTime(QDateTime(dayZero, QTime(h, m, s, ms))); }

struct TextRow {
    const char* name;
    ui::TDateTime value;
    bool leadingZero;
    const char* expected;
};

// GoogleTest finds this by the row's namespace and prints the name for a failing row instead of
// its raw bytes.
void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }

class DateTimeText : public ::testing::TestWithParam<TextRow> {};

TEST_P(DateTimeText, IsTheShortDateABlankAndTheLongTime)
{
    ui::TFormatSettings settings;
    settings.HourLeadingZero = GetParam().leadingZero;
    EXPECT_EQ(ui::DateTimeToStr(GetParam().value, settings), QString::fromUtf8(GetParam().expected));
}

// In the last row, -1.25 is not a day and a quarter counted back: the whole part goes back one day
// to 29 December, and the fraction still counts forward from that midnight, giving 06:00. The
// lambda turns the row names into test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    , DateTimeText,
    ::testing::Values(TextRow{"TwoDigitHour", timeOfDay(14, 5, 47), true, "30.12.1899 14:05:47"},
                      TextRow{"MorningWithLeadingZero", timeOfDay(9, 5, 47), true, "30.12.1899 09:05:47"},
                      TextRow{"MorningWithoutLeadingZero", timeOfDay(9, 5, 47), false, "30.12.1899 9:05:47"},
                      TextRow{"TwoDigitHourWithoutLeadingZero", timeOfDay(13, 10, 20), false, "30.12.1899 13:10:20"},
                      // The time part stays at midnight, where the platform's own text drops it.
                      TextRow{"Midnight", timeOfDay(0, 0, 0), true, "30.12.1899 00:00:00"},
                      TextRow{"MidnightWithMilliseconds", timeOfDay(0, 0, 0, 400), true, "30.12.1899 00:00:00"},
                      TextRow{"MidnightWithoutLeadingZero", timeOfDay(0, 0, 0), false, "30.12.1899 0:00:00"},
                      TextRow{"MillisecondsAreCutNotRounded", timeOfDay(23, 59, 59, 999), true, "30.12.1899 23:59:59"},
                      TextRow{"ADateOfItsOwn", ui::fromQDateTime(QDateTime(QDate(2024, 5, 1), QTime(7, 0, 3))), true,
                              "01.05.2024 07:00:03"},
                      TextRow{"BeforeDayZero", -1.25, true, "29.12.1899 06:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// The default formats are written without the locale's formatting: they give what it gives, for
// every second of a day and for dates far apart, with and without the hour's leading zero.
TEST(DateTimeSettings, TheDefaultFormatsGiveWhatTheGeneralFormattingGives)
{
    ui::TFormatSettings quick, general;
    // Quoting the dots and colons changes the format string but not its meaning, so it no longer
    // equals the default and the general formatting has to do the work.
    general.ShortDateFormat = QStringLiteral("dd'.'MM'.'yyyy");  // the same text, the general way
    general.LongTimeFormat = QStringLiteral("HH':'mm':'ss");
    for (bool zero : {true, false}) {
        quick.HourLeadingZero = general.HourLeadingZero = zero;
        // Steps of 7 seconds keep the run short, and as 7 shares no factor with 60 they still
        // reach all values of the seconds. The milliseconds vary too and must not show in either
        // text.
        for (int s = 0; s < 24 * 60 * 60; s += 7) {
            const ui::TDateTime t = timeOfDay(s / 3600, s / 60 % 60, s % 60, s % 1000);
            ASSERT_EQ(ui::DateTimeToStr(t, quick), ui::DateTimeToStr(t, general)) << s;
        }
        // The years are chosen for their width: 1 and 999 have fewer than four digits, 10000 has
        // five and -44 has a sign.
        for (const QDate& d : {QDate(1, 1, 1), QDate(999, 3, 4), QDate(2024, 12, 31), QDate(9999, 12, 31),
                               QDate(10000, 1, 1), QDate(-44, 3, 15)}) {
            const ui::TDateTime t = ui::fromQDateTime(QDateTime(d, QTime(7, 8, 9)));
            EXPECT_EQ(ui::DateTimeToStr(t, quick), ui::DateTimeToStr(t, general)) << d.year();
        }
    }
}

TEST(DateTimeSettings, OtherFormatsAndTwelveHours)
{
    ui::TFormatSettings settings;
    settings.ShortDateFormat = QStringLiteral("yyyy-MM-dd");
    // The format asks for an hour without a leading zero, yet the first result has "09":
    // HourLeadingZero decides, not the number of letters. With AP in the format, 21 is written as
    // 9 PM.
    settings.LongTimeFormat = QStringLiteral("h:mm:ss AP");
    EXPECT_EQ(ui::DateTimeToStr(timeOfDay(21, 5, 47), settings), QStringLiteral("1899-12-30 09:05:47 PM"));
    settings.HourLeadingZero = false;
    EXPECT_EQ(ui::DateTimeToStr(timeOfDay(21, 5, 47), settings), QStringLiteral("1899-12-30 9:05:47 PM"));
    settings.LongTimeFormat = QStringLiteral("HH'h'mm");  // quoted text keeps its letters
    EXPECT_EQ(ui::DateTimeToStr(timeOfDay(21, 5, 47), settings), QStringLiteral("1899-12-30 21h05"));
}

TEST(DateTimeValue, CountsDaysFromDayZeroWithTheTimeAsTheFraction)
{
    // Exact comparison works here, because 0, 0.25 and 2.75 have exact binary forms. 1 January
    // 1900 is two days after day zero, and 18:00 adds 0.75.
    EXPECT_EQ(timeOfDay(0, 0, 0), 0.0);
    EXPECT_EQ(timeOfDay(6, 0, 0), 0.25);
    EXPECT_EQ(ui::fromQDateTime(QDateTime(QDate(1900, 1, 1), QTime(18, 0))), 2.75);
    // Every millisecond of a day survives the round trip.
    const QDateTime t(QDate(2024, 5, 1), QTime(23, 59, 59, 999));
    // This date is day 45413, where a double still resolves about 7e-12 of a day. A millisecond is
    // about 1.2e-8, so it is not lost in the value.
    EXPECT_EQ(ui::toQDateTime(ui::fromQDateTime(t)), t);
}

// The fake clock is set up on an application, and the text function without settings uses the
// application's formats.
class TimeOfDay : public ::testing::Test {
protected:
    ui::TApplication app;
};

TEST_F(TimeOfDay, TheFakeTimeReachesEveryReader)
{
    {
        // The inner block ends the fake's life before the real clock is checked below.
        FakeClock clock(app, QDateTime(QDate(2024, 5, 1), QTime(14, 5, 47, 250)));
        EXPECT_EQ(ui::toQDateTime(ui::Now()), QDateTime(QDate(2024, 5, 1), QTime(14, 5, 47, 250)));
        EXPECT_EQ(ui::toQDateTime(ui::Date()), QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
        EXPECT_EQ(ui::toQDateTime(ui::Time()), QDateTime(dayZero, QTime(14, 5, 47, 250)));
        EXPECT_EQ(ui::DateTimeToStr(ui::Time()), QStringLiteral("30.12.1899 14:05:47"));
        EXPECT_EQ(ui::DateTimeToStr(ui::Now()), QStringLiteral("01.05.2024 14:05:47"));

        // The step is in milliseconds: 1000 moves 14:05:47 on to 14:05:48, and the 250
        // milliseconds stay out of the text.
        clock.advance(1000);
        EXPECT_EQ(ui::DateTimeToStr(ui::Time()), QStringLiteral("30.12.1899 14:05:48"));
        clock.set(QDateTime(QDate(2024, 12, 31), QTime(9, 0, 1)));
        EXPECT_EQ(ui::DateTimeToStr(ui::Now()), QStringLiteral("31.12.2024 09:00:01"));
        EXPECT_EQ(ui::toQDateTime(ui::Date()).date(), QDate(2024, 12, 31));
    }
    // With the fake gone, the readers follow the real clock again.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QDateTime now = ui::toQDateTime(ui::Now());
    // A second of slack on either side allows for rounding and for the time between the readings.
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentDateTime().addSecs(1));
}

TEST_F(TimeOfDay, HasNoDateAndKeepsItsTimePartOverMidnight)
{
    FakeClock clock(app, QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59)));
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        // The value starts again from 0 at midnight. If it ran on to 1.0, the second text would
        // carry the date 31.12.1899.
        EXPECT_EQ(std::floor(ui::Time()), 0.0);
        texts << ui::DateTimeToStr(ui::Time());
        clock.advance(1000);
    }
    EXPECT_EQ(texts, (QStringList{"30.12.1899 23:59:59", "30.12.1899 00:00:00", "30.12.1899 00:00:01"}));
}

TEST_F(TimeOfDay, RegionalSettingsBelongToTheApplication)
{
    FakeClock clock(app, QDateTime(QDate(2024, 5, 1), QTime(9, 5, 47)));
    EXPECT_EQ(ui::DateTimeToStr(ui::Time()), QStringLiteral("30.12.1899 09:05:47"));
    // Changes the settings in place; the next call without explicit settings must already use
    // them.
    app.FormatSettings().HourLeadingZero = false;
    EXPECT_EQ(ui::DateTimeToStr(ui::Time()), QStringLiteral("30.12.1899 9:05:47"));
    // The next application starts from the defaults.
    ui::TApplication next;
    // Made while the first application still exists with its setting changed, so settings shared
    // between the two would show here.
    EXPECT_TRUE(next.FormatSettings().HourLeadingZero);
    EXPECT_EQ(next.FormatSettings().ShortDateFormat, QStringLiteral("dd.MM.yyyy"));
}

} // namespace
