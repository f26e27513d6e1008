#include "ui/TrackBar.h"

#include "ui/Application.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QSlider>
#include <QStyleFactory>

namespace ui {

namespace {

constexpr char thumbLengthProperty[] = "vornThumbLength";

// The thumb's length as each track bar has set it, over the program's style. One for all track
// bars: a style sheet would give each track bar a style of its own, kept for the whole run.
class ThumbLength : public QProxyStyle {
public:
    // A proxy style takes ownership of its base, so it gets a fresh style of the same name, not
    // the application's own instance.
    ThumbLength() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_SliderLength && widget) {
            bool set = false;
            const int pixels = widget->property(thumbLengthProperty).toInt(&set);
            // Without the property, toInt leaves set false and the base style decides.
            if (set)
                return pixels;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    static ThumbLength* instance()
    {
        static QPointer<ThumbLength> style;
        if (!style) {
            style = new ThumbLength;
            style->setParent(qApp);  // gone with the application, like its own style
        }
        return style;
    }
};

} // namespace

TTrackBar::TTrackBar(TWinControl* parent)
{
    auto* s = new QSlider(Qt::Vertical, host(parent));
    s->setRange(0, m_max);
    s->setValue(0);
    s->setInvertedAppearance(true);
    s->setInvertedControls(true);
    s->setTickPosition(QSlider::NoTicks);
    init(s, parent);
    QObject::connect(s, &QSlider::valueChanged, [this](int v) {
        if (m_programmatic || !assign(this, m_position, v, "a track bar's position"))
            return;
        changed();
    });
}

QSlider* TTrackBar::slider() const { return static_cast<QSlider*>(widget()); }

void TTrackBar::setMax(int max)
{
    // A maximum below the minimum is ignored: the range stays.
    if (!assign(this, m_max, max < Min() ? m_max : max, "a track bar's range"))
        return;
    m_programmatic = true;
    slider()->setMaximum(max);
    m_programmatic = false;
    if (m_position > max)
        setPosition(max);
}

void TTrackBar::setPosition(int position)
{
    position = qBound(Min(), position, m_max);
    if (!assign(this, m_position, position, "a track bar's position"))
        return;
    m_programmatic = true;
    slider()->setValue(position);
    m_programmatic = false;
    changed();
}

void TTrackBar::setThumbLength(int pixels)
{
    noteChange(this, "a track bar's thumb");
    slider()->setProperty(thumbLengthProperty, pixels);
    if (slider()->style() != ThumbLength::instance())
        slider()->setStyle(ThumbLength::instance());
    // The style stays the same after the first call, so a new length needs its own layout and
    // repaint request.
    slider()->updateGeometry();
    slider()->update();
}

void TTrackBar::changed()
{
    fire(OnChange, this);
}

} // namespace ui
