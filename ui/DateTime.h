#pragma once

#include <QDateTime>
#include <QString>

namespace ui {

// The platform's date-time value: whole days since 30 December 1899, with the time of day as the
// fraction. The time of day alone has the date part day zero.
using TDateTime = double;

TDateTime fromQDateTime(const QDateTime& dt);
QDateTime toQDateTime(TDateTime value);  // to the millisecond

// The current date and time, the date alone, and the time of day alone. All three read the
// application's clock (TApplication::setClock), so that tests can set the time.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// The regional settings of the date-time text. They are the layer's own, not the environment's
// locale: the clock cuts its seconds out of the text, and that cut suits exactly this shape.
struct TFormatSettings {
    QString ShortDateFormat = QStringLiteral("dd.MM.yyyy");  // QDate::toString notation
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");     // QTime::toString notation
    // Whether the hour has two digits before 10 o'clock; the hour in LongTimeFormat follows it.
    bool HourLeadingZero = true;
};

// The short date, a blank and the long time, seconds counted whole. The time part is there
// also at 00:00:00, where the platform's own text leaves it out: a reader that cuts the seconds
// out of the text would find nothing there once a day.
QString DateTimeToStr(TDateTime value, const TFormatSettings& settings);
QString DateTimeToStr(TDateTime value);  // with the application's regional settings

} // namespace ui
