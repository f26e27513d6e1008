/*
 * Converts between Qt's dates and times and a double holding days from day zero, and turns that
 * double into text. Clock readings go through currentDateTime and encode; text and QDateTime
 * results come from decode. Both directions share one sign rule: the whole part carries the sign,
 * while the fraction's size alone gives the time of day.
 */
#include "ui/DateTime.h"

#include "ui/Application.h"

#include <cmath>

namespace ui {

namespace {

constexpr double MSecsPerDay = 24.0 * 60 * 60 * 1000;
const QDate dayZero(1899, 12, 30);

QDateTime currentDateTime() { return Application ? Application->currentDateTime() : QDateTime::currentDateTime(); }

// The hour of a time format with one or two digits; quoted text is left alone.
QString withHourDigits(const QString& format, bool leadingZero)
{
    QString result;
    bool quoted = false;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A doubled quote flips the state twice and so leaves it unchanged.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || (c != QLatin1Char('h') && c != QLatin1Char('H'))) {
            result += c;
            continue;
        }
        // A run of the same letter is one hour field: with leadingZero, "H:mm" and "HH:mm" both
        // give "HH:mm".
        while (i + 1 < format.size() && format[i + 1] == c)
            ++i;
        result += leadingZero ? QString(2, c) : QString(c);
    }
    return result;
}

TDateTime encode(const QDate& date, const QTime& time)
{
    const qint64 days = dayZero.daysTo(date);
    const double fraction = time.msecsSinceStartOfDay() / MSecsPerDay;
    // Before day zero the fraction still counts forward from midnight: -1.25 is 29.12.1899 06:00.
    return days >= 0 ? days + fraction : days - fraction;
}

void decode(TDateTime value, QDate& date, QTime& time)
{
    // Truncating goes toward zero, so -2.75 splits into day -2 and 0.75: 28.12.1899 18:00.
    const double days = std::trunc(value);
    qint64 ms = std::llround(std::abs(value - days) * MSecsPerDay);
    date = dayZero.addDays(qint64(days));
    // Rounding can reach 86400000 ms, one more than a QTime holds: 1.9999999999 becomes 01.01.1900
    // 00:00.
    if (ms >= qint64(MSecsPerDay)) {
        ms = 0;
        date = date.addDays(value < 0 ? -1 : 1);
    }
    time = QTime::fromMSecsSinceStartOfDay(int(ms));
}

} // namespace

TDateTime fromQDateTime(const QDateTime& dt) { return encode(dt.date(), dt.time()); }

QDateTime toQDateTime(TDateTime value)
{
    QDate date;
    QTime time;
    decode(value, date, time);
    return QDateTime(date, time);
}

TDateTime Now() { return fromQDateTime(currentDateTime()); }

TDateTime Date() { return encode(currentDateTime().date(), QTime(0, 0)); }

TDateTime Time() { return encode(dayZero, currentDateTime().time()); }

QString DateTimeToStr(TDateTime value, const TFormatSettings& settings)
{
    QDate date;
    QTime time;
    decode(value, date, time);
    return date.toString(settings.ShortDateFormat) + QLatin1Char(' ')
        + time.toString(withHourDigits(settings.LongTimeFormat, settings.HourLeadingZero));
}

QString DateTimeToStr(TDateTime value)
{
    static const TFormatSettings defaults;
    return DateTimeToStr(value, Application ? Application->FormatSettings() : defaults);
}

} // namespace ui
