#include "ui/TrackBar.h"

#include "ui/Application.h"

#include <QSlider>

namespace ui {

TTrackBar::TTrackBar(TWinControl* parent)
{
    auto* s = new QSlider(Qt::Vertical);
    s->setRange(0, m_max);
    s->setValue(0);
    s->setInvertedAppearance(true);
    s->setInvertedControls(true);
    s->setTickPosition(QSlider::NoTicks);
    init(s, parent);
    QObject::connect(s, &QSlider::valueChanged, [this](int v) {
        if (m_programmatic || v == m_position)
            return;
        noteChange(this, "a track bar's position");
        m_position = v;
        changed();
    });
}

QSlider* TTrackBar::slider() const { return static_cast<QSlider*>(widget()); }

void TTrackBar::setMax(int max)
{
    noteRead(this);
    if (max < Min() || max == m_max)
        return;
    noteChange(this, "a track bar's range");
    m_max = max;
    m_programmatic = true;
    slider()->setMaximum(max);
    m_programmatic = false;
    if (m_position > max)
        setPosition(max);
}

void TTrackBar::setPosition(int position)
{
    noteRead(this);
    position = qBound(Min(), position, m_max);
    if (position == m_position)
        return;
    noteChange(this, "a track bar's position");
    m_position = position;
    m_programmatic = true;
    slider()->setValue(position);
    m_programmatic = false;
    changed();
}

void TTrackBar::setThumbLength(int pixels)
{
    noteChange(this, "a track bar's thumb");
    slider()->setStyleSheet(QStringLiteral("QSlider::handle:vertical { height: %1px; }").arg(pixels));
}

void TTrackBar::changed()
{
    fire(OnChange, this);
}

} // namespace ui
