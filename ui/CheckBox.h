#pragma once

#include "ui/Control.h"

class QAbstractButton;

namespace ui {

// A check box; OnClick runs whenever its ticked state changes.
class TCheckBox : public TControl {
public:
    explicit TCheckBox(TWinControl* parent);

    QString Caption() const;
    void setCaption(const QString& c);
    bool Checked() const;
    void setChecked(bool on);
    // The box's own background, apart from its parent's.
    TColor Color() const
    {
        return read(this, m_color);
    }
    void setColor(TColor c);

protected:
    TCheckBox() = default;
    void initButton(QAbstractButton* b, TWinControl* parent);
    QAbstractButton* button() const;

private:
    TColor m_color = clBtnFace;
};

// A radio button: the radio buttons with the same parent form one group, exactly one checked.
class TRadioButton : public TCheckBox {
public:
    explicit TRadioButton(TWinControl* parent);
};

} // namespace ui
