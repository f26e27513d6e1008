#include "ui/Timer.h"

#include "ui/Application.h"

namespace ui {

TTimer::TTimer()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        fire(OnTimer, this);
    });
    update();
}

void TTimer::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    update();
}

void TTimer::setInterval(int ms)
{
    if (m_interval == ms)
        return;
    m_interval = ms;
    update();
}

void TTimer::update()
{
    m_timer.stop();
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
}

} // namespace ui
