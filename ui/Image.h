#pragma once

#include "ui/Control.h"
#include "ui/Graphics.h"

#include <QImage>

namespace ui {

class ImageWidget;

// A picture control: the picture is drawn unscaled from the top left unless stretched, and cut
// off by the control. A 0-wide control shows nothing yet keeps its picture. With Transparent,
// the colour of the picture's bottom-left pixel is see-through.
class TImage : public TControl {
public:
    explicit TImage(TWinControl* parent);

    TPicture* Picture() { return &m_picture; }
    const TPicture* Picture() const { return &m_picture; }
    // Draws on the picture's bitmap; an image without a picture first gets a white bitmap of
    // its own width and height. What is drawn shows at once.
    TCanvas* Canvas();
    bool Stretch() const
    {
        return read(this, m_stretch);
    }
    void setStretch(bool on);
    bool Transparent() const
    {
        return read(this, m_transparent);
    }
    void setTransparent(bool on);

    const QImage& shownImage() const;
    QRegion opaqueArea() const override;
    // The see-through copy is made again for the next paint; a hidden window need not keep it.
    void dropShownCopy() const;

private:
    friend class ImageWidget;
    void repaint(bool newPicture);

    TPicture m_picture;
    bool m_stretch = false;
    bool m_transparent = false;
    mutable QImage m_keyed;
    mutable bool m_keyedValid = false;
};

} // namespace ui
