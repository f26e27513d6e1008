#pragma once

#include "ui/Control.h"

#include <QStringList>

class QListWidget;

namespace ui {

// A single-selection list; OnClick runs when the user picks a row (mouse or keyboard), also when
// a press picks the row that is already selected.
class TListBox : public TControl {
public:
    explicit TListBox(TWinControl* parent);

    int Count() const;
    QString Item(int index) const;
    QStringList Items() const;
    void setItems(const QStringList& items);
    void Add(const QString& item);
    void Clear();
    int ItemIndex() const;
    bool Selected(int index) const;
    void setItemHeight(int pixels);
    TColor Color() const
    {
        return read(this, m_color);
    }
    void setColor(TColor c);
    TColor FontColor() const
    {
        return read(this, m_fontColor);
    }
    void setFontColor(TColor c);
    // bsSingle: a sunken frame; bsNone: none.
    TBorderStyle BorderStyle() const
    {
        return read(this, m_borderStyle);
    }
    void setBorderStyle(TBorderStyle s);
    QListWidget* list() const;

private:
    bool m_programmatic = false;
    TColor m_color = clWindow;
    TColor m_fontColor = clWindowText;
    TBorderStyle m_borderStyle = TBorderStyle::bsSingle;
};

} // namespace ui
