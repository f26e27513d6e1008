/*
 * Converts between QDateTime and a day count held in a double, and writes such a count as text.
 * Both directions go through one pair, encode and decode, so they share the same day zero and the
 * same treatment of negative values. The current-time functions all take their moment from
 * currentDateTime. Text is made by decoding first, then trying the handwritten default layout, and
 * only then Qt's own formatting.
 */
#include "ui/DateTime.h"

#include "ui/Application.h"

#include <cmath>

namespace ui {

namespace {

constexpr double MSecsPerDay = 24.0 * 60 * 60 * 1000;
const QDate dayZero(1899, 12, 30);

// Falls back to the system clock while Application is null.
QDateTime currentDateTime() { return Application ? Application->currentDateTime() : QDateTime::currentDateTime(); }

// The hour of a time format with one or two digits; quoted text is left alone.
QString withHourDigits(const QString& format, bool leadingZero)
{
    QString result;
    bool quoted = false;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || (c != QLatin1Char('h') && c != QLatin1Char('H'))) {
            result += c;
            continue;
        }
        // A run of the same letter counts as one hour field, so "H:mm" and "HH:mm" both give
        // "HH:mm" with a leading zero and "H:mm" without. The letter's case is kept.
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
    const double days = std::trunc(value);
    // Truncation goes toward zero and the fraction is taken without its sign, mirroring encode:
    // -1.25 gives day -1 and 21,600,000 ms, which is 06:00.
    qint64 ms = std::llround(std::abs(value - days) * MSecsPerDay);
    date = dayZero.addDays(qint64(days));
    // Rounding can reach a full 86,400,000 ms, which QTime cannot hold: 1.999999999999 becomes day
    // 2 at 00:00.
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

namespace {

void putDigits(QChar*& out, int value, int digits)
{
    // Filled from the last digit backwards; digits beyond the given width are dropped, so callers
    // must pass values that fit.
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        out[i] = QLatin1Char(char('0' + value % 10));
    out += digits;
}

// The default formats written out by hand: the clock formats the time every second, and going
// through the locale's formatting machinery cost a tenth of its tick.
bool writeDefaultFormats(const QDate& date, const QTime& time, const TFormatSettings& settings, QString& text)
{
    static const TFormatSettings defaults;
    // Returns before text is touched, leaving the caller to format; a year outside this range
    // would not fit the four digits written below.
    if (settings.ShortDateFormat != defaults.ShortDateFormat || settings.LongTimeFormat != defaults.LongTimeFormat
        || date.year() < 1 || date.year() > 9999)
        return false;
    const bool twoHourDigits = settings.HourLeadingZero || time.hour() >= 10;
    // Ten characters of date, a blank, and eight of time, or seven for an hour such as 9:05:07.
    text.resize(twoHourDigits ? 19 : 18);
    QChar* out = text.data();
    putDigits(out, date.day(), 2);
    *out++ = QLatin1Char('.');
    putDigits(out, date.month(), 2);
    *out++ = QLatin1Char('.');
    putDigits(out, date.year(), 4);
    *out++ = QLatin1Char(' ');
    putDigits(out, time.hour(), twoHourDigits ? 2 : 1);
    *out++ = QLatin1Char(':');
    putDigits(out, time.minute(), 2);
    *out++ = QLatin1Char(':');
    putDigits(out, time.second(), 2);
    return true;
}

} // namespace

QString DateTimeToStr(TDateTime value, const TFormatSettings& settings)
{
    QDate date;
    QTime time;
    decode(value, date, time);
    QString text;
    if (writeDefaultFormats(date, time, settings, text))
        return text;
    return date.toString(settings.ShortDateFormat) + QLatin1Char(' ')
        + time.toString(withHourDigits(settings.LongTimeFormat, settings.HourLeadingZero));
}

QString DateTimeToStr(TDateTime value)
{
    static const TFormatSettings defaults;
    return DateTimeToStr(value, Application ? Application->FormatSettings() : defaults);
}

} // namespace ui
