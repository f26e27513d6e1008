#include "ui/Image.h"

#include "ui/Exception.h"

#include <QPainter>

namespace ui {

namespace {

class ImageWidget : public QWidget {
public:
    ImageWidget(TImage* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QImage& img = m_owner->shownImage();
        if (img.isNull())
            return;
        QPainter p(this);
        if (m_owner->Stretch())
            p.drawImage(rect(), img);
        else
            p.drawImage(0, 0, img);
    }

    void hideEvent(QHideEvent*) override { m_owner->dropShownCopy(); }

private:
    TImage* m_owner;
};

} // namespace

TImage::TImage(TWinControl* parent)
{
    init(new ImageWidget(this, host(parent)), parent);
    takeMouse();
    m_picture.OnChange = [this] {
        m_keyedValid = false;
        widget()->update();
    };
}

TCanvas* TImage::Canvas()
{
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
    widget()->update();
}

void TImage::setTransparent(bool on)
{
    if (!assign(this, m_transparent, on, "a picture's see-through colour"))
        return;
    m_keyedValid = false;
    widget()->update();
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
        const QRgb key = img.pixel(0, img.height() - 1);
        for (int y = 0; y < m_keyed.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_keyed.scanLine(y));
            for (int x = 0; x < m_keyed.width(); ++x) {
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
