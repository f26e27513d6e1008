#include "ui/Image.h"

#include "ui/Exception.h"
#include "ui/Form.h"

#include <QPainter>

namespace ui {

namespace {

// The part of a control that its unstretched picture leaves uncovered, in the control's pixels.
QRegion uncovered(const QWidget* w, const QImage& img, bool stretch)
{
    if (stretch)
        return {};
    return QRegion(w->rect()) - QRect(QPoint(), img.size());
}

// Whether the window's own ground is all that lies beneath that part: the control stands on the
// window itself and no control below it reaches there.
bool onlyGroundBeneath(const QWidget* w, const QRegion& part)
{
    if (part.isEmpty())
        return true;
    const QWidget* parent = w->parentWidget();
    if (!parent || !parent->isWindow())
        return false;
    const QRegion there = part.translated(w->pos());
    for (const QObject* o : parent->children()) {
        if (o == w)
            return true;
        const auto* below = qobject_cast<const QWidget*>(o);
        if (below && !below->isWindow() && below->isVisible() && there.intersects(below->geometry()))
            return false;
    }
    return true;
}

} // namespace

class ImageWidget : public QWidget {
public:
    ImageWidget(TImage* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {}

    // The next repaint is the control's alone, its picture and the window's ground beside it
    // covering all of it: Qt then paints nothing of the window beneath, nor runs the window's
    // paint handler.
    void paintAlone(bool on)
    {
        if (on != m_alone) {
            m_alone = on;
            setAttribute(Qt::WA_OpaquePaintEvent, on);
        }
    }

    // Shown at once, painted alone straight into the window's surface: a picture that blinks
    // costs its own pixels and no repaint pass. False where the window cannot have it so.
    bool paintOnSurface(TForm* form)
    {
        if (!form->paintOnSurface(this, [this](QPainter& p) { paintPicture(p); }))
            return false;
        paintedAlone();
        return true;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_owner->shownImage().isNull())
            return;
        {
            QPainter p(this);
            paintPicture(p);
        }
        paintedAlone();
    }

    // Sized anew, the picture may no longer cover it.
    void resizeEvent(QResizeEvent*) override { paintAlone(false); }
    void hideEvent(QHideEvent*) override { m_owner->dropShownCopy(); }

private:
    // The picture, and the window's ground beside it when the control is painted alone.
    void paintPicture(QPainter& p)
    {
        const QImage& img = m_owner->shownImage();
        TForm* form = m_alone ? TForm::of(this) : nullptr;
        if (form) {
            for (const QRect& r : uncovered(this, img, m_owner->Stretch()))
                p.fillRect(r, toQColor(form->Color()));
        }
        if (m_owner->Stretch())
            p.drawImage(rect(), img);
        else
            p.drawImage(0, 0, img);
    }
    void paintedAlone()
    {
        if (!m_alone)
            return;
        const QImage& img = m_owner->shownImage();
        TForm* form = TForm::of(this);
        const QRect source = m_owner->Stretch() ? img.rect() : QRect(QPoint(), size()) & img.rect();
        if (!form || form->paintedAlone(this, img, source, !uncovered(this, img, m_owner->Stretch()).isEmpty()))
            paintAlone(false);
    }

    TImage* m_owner;
    bool m_alone = false;
};

TImage::TImage(TWinControl* parent)
{
    init(new ImageWidget(this, host(parent)), parent);
    takeMouse();
    m_picture.OnChange = [this] {
        m_keyedValid = false;
        repaint(true);
    };
}

void TImage::repaint(bool newPicture)
{
    auto* w = static_cast<ImageWidget*>(widget());
    TForm* form = TForm::of(w);
    // A new opaque bitmap repaints the control alone: a blinking button costs its own pixels,
    // not the window's painting and its paint handler.
    const QImage& img = m_picture.image();
    const bool alone = newPicture && form && !m_transparent && img.format() == QImage::Format_RGB32
                       && img.devicePixelRatio() == 1 && !w->size().isEmpty()
                       && onlyGroundBeneath(w, uncovered(w, img, m_stretch));
    w->paintAlone(alone);
    if (alone && w->paintOnSurface(form))
        return;
    if (!alone && form)
        form->controlChanging(w);
    w->update();
}

QRegion TImage::opaqueArea() const
{
    const QImage& img = m_picture.image();
    const QSize size = widget()->size();
    if (m_transparent || img.isNull() || img.hasAlphaChannel() || img.devicePixelRatio() != 1 || size.isEmpty())
        return {};
    return m_stretch ? QRect(QPoint(), size) : QRect(QPoint(), size) & img.rect();
}

TCanvas* TImage::Canvas()
{
    // If the control's width or height is 0, the new bitmap stays null and strokes on it are
    // dropped.
    if (m_picture.Empty())
        m_picture.Bitmap()->SetSize(Width(), Height());
    else if (!m_picture.isBitmap())
        throw Exception(QStringLiteral("Can only modify an image if it contains a bitmap"));
    return m_picture.Bitmap()->Canvas();
}

void TImage::setStretch(bool on)
{
    if (!assign(this, m_stretch, on, "a picture's stretching"))
        return;
    repaint(false);
}

void TImage::setTransparent(bool on)
{
    if (!assign(this, m_transparent, on, "a picture's see-through colour"))
        return;
    m_keyedValid = false;
    repaint(false);
}

const QImage& TImage::shownImage() const
{
    const QImage& img = m_picture.image();
    if (!m_transparent || img.isNull())
        return img;
    if (!m_keyedValid) {
        // Premultiplied, so that the paint engine copies it straight onto the window; from plain
        // ARGB it takes a generic path that hands every tall picture to helper threads. Only
        // fully opaque and fully clear pixels here, so both hold the same colours.
        m_keyed = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Taken once, before the loop, from the picture itself, since the loop clears that very
        // pixel in the copy.
        const QRgb key = img.pixel(0, img.height() - 1);
        for (int y = 0; y < m_keyed.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_keyed.scanLine(y));
            for (int x = 0; x < m_keyed.width(); ++x) {
                // Alpha is masked off, so only the colour decides: with a key of 0xFFC0C0C0, each
                // pixel of colour C0C0C0 becomes 0, which is fully clear in premultiplied form.
                if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                    line[x] = 0;
            }
        }
        m_keyedValid = true;
    }
    return m_keyed;
}

void TImage::dropShownCopy() const
{
    m_keyed = QImage();
    m_keyedValid = false;
}

} // namespace ui
