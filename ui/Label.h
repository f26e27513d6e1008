#pragma once

#include "ui/Control.h"

#include <QFont>
#include <QHash>

namespace ui {

class LabelWidget;

// A text label; with AutoSize (the default) it sizes itself to its caption, and its parent cuts
// off what lies beyond its own edge. It fills its whole rectangle with its parent's colour
// before it draws the text, covering whatever lies beneath it. The font is "MS Sans Serif"
// 8 point until set otherwise (see fontNamed).
class TLabel : public TControl {
public:
    explicit TLabel(TWinControl* parent);

    QString Caption() const
    {
        return read(this, m_caption);
    }
    void setCaption(const QString& c);
    bool AutoSize() const
    {
        return read(this, m_autoSize);
    }
    void setAutoSize(bool on);
    TColor Color() const { return m_parent->Color(); }

    QString FontName() const
    {
        return read(this, m_fontName);
    }
    void setFontName(const QString& family);
    int FontHeight() const  // in pixels
    {
        return read(this, m_fontHeight);
    }
    void setFontHeight(int pixels);
    bool FontBold() const
    {
        return read(this, m_fontBold);
    }
    void setFontBold(bool on);
    TColor FontColor() const
    {
        return read(this, m_fontColor);
    }
    void setFontColor(TColor c);

private:
    friend class LabelWidget;
    void applyFont();
    // Sizes the label to its caption in its font: at once, or, while its window is being built,
    // when the window first shows or its size is asked for (see Construction).
    void fit();
    void settle(bool noted) override;
    QSize fittingSize();


    LabelWidget* m_label;
    TWinControl* m_parent;
    QString m_caption;
    bool m_autoSize = true;
    QString m_fontName = QStringLiteral("MS Sans Serif");
    int m_fontHeight = 11;
    bool m_fontBold = false;
    TColor m_fontColor = clWindowText;
    // The sizes of the captions already measured in the font they were measured in: the clock
    // sets one of sixty captions every second, and shaping its text each time costs more than
    // the rest of its tick.
    QFont m_measuredFont;
    qreal m_measuredDpi = 0;
    int m_measuredHeight = 0;
    QHash<QString, int> m_widths;
};

} // namespace ui
