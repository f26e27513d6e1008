#pragma once

#include "ui/Control.h"

#include <QImage>
#include <QString>

namespace ui {

// The picture a TImage shows; copying one picture into another copies its pixels.
class TPicture {
public:
    const QImage& image() const { return m_image; }
    void setImage(const QImage& img);
    bool Empty() const { return m_image.isNull(); }
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    void Assign(const TPicture& other) { setImage(other.m_image); }
    // Loads a picture built into the program (a Qt resource).
    void LoadFromResource(const QString& name);

    std::function<void()> OnChange;

private:
    QImage m_image;
};

// A picture control: the picture is drawn unscaled from the top left unless stretched, and cut
// off by the control. A 0-wide control shows nothing yet keeps its picture. With Transparent,
// the colour of the picture's bottom-left pixel is see-through.
class TImage : public TControl {
public:
    explicit TImage(TWinControl* parent);

    TPicture* Picture() { return &m_picture; }
    const TPicture* Picture() const { return &m_picture; }
    bool Stretch() const { return m_stretch; }
    void setStretch(bool on);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool on);

    const QImage& shownImage() const;

private:
    TPicture m_picture;
    bool m_stretch = false;
    bool m_transparent = false;
    mutable QImage m_keyed;
    mutable bool m_keyedValid = false;
};

} // namespace ui
