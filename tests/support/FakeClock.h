#pragma once

#include "ui/Application.h"

#include <QDateTime>

// Stands in for an application's clock while it lives: the time of day is what the test sets,
// and it moves only when the test moves it.
class FakeClock {
public:
    explicit FakeClock(ui::TApplication& app, const QDateTime& start = QDateTime(QDate(2024, 5, 1), QTime(12, 0)))
        : m_app(app), m_now(start)
    {
        m_app.setClock([this] { return m_now; });
    }
    ~FakeClock() { m_app.setClock({}); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void set(const QDateTime& now) { m_now = now; }
    void setTime(const QTime& time) { m_now.setTime(time); }  // the date stays
    void advance(int ms) { m_now = m_now.addMSecs(ms); }
    const QDateTime& now() const { return m_now; }

private:
    ui::TApplication& m_app;
    QDateTime m_now;
};
