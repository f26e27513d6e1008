#pragma once

#include "ui/Control.h"

class QLabel;

namespace ui {

// A text label; with AutoSize (the default) it sizes itself to its caption.
class TLabel : public TControl {
public:
    explicit TLabel(TWinControl* parent);

    QString Caption() const
    {
        noteRead(this);
        return m_caption;
    }
    void setCaption(const QString& c);
    bool AutoSize() const
    {
        noteRead(this);
        return m_autoSize;
    }
    void setAutoSize(bool on);
    TColor FontColor() const
    {
        noteRead(this);
        return m_fontColor;
    }
    void setFontColor(TColor c);
    int FontHeight() const;
    void setFontHeight(int pixels);

private:
    QLabel* label() const;
    void fit();

    QString m_caption;
    bool m_autoSize = true;
    TColor m_fontColor = clWindowText;
};

} // namespace ui
