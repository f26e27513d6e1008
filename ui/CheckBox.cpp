#include "ui/CheckBox.h"

#include "ui/Application.h"
#include "ui/Palette.h"

#include <QCheckBox>
#include <QRadioButton>

namespace ui {

TCheckBox::TCheckBox(TWinControl* parent) { initButton(new QCheckBox(host(parent)), parent); }

void TCheckBox::initButton(QAbstractButton* b, TWinControl* parent)
{
    init(b, parent);
    // Also a change by the keyboard, an input method or an accessibility action.
    QObject::connect(b, &QAbstractButton::toggled, [this] {
        noteChange(this, "a check box's state");
        fire(OnClick, this);
    });
}

QAbstractButton* TCheckBox::button() const { return static_cast<QAbstractButton*>(widget()); }
QString TCheckBox::Caption() const
{
    noteRead(this);
    return button()->text();
}

void TCheckBox::setCaption(const QString& c)
{
    noteRead(this);
    if (button()->text() == c)
        return;
    noteChange(this, "a check box's caption");
    button()->setText(c);
}

bool TCheckBox::Checked() const
{
    noteRead(this);
    return button()->isChecked();
}

void TCheckBox::setColor(TColor c)
{
    noteRead(this);
    if (m_color == c)
        return;
    noteChange(this, "a check box's colour");
    m_color = c;
    widget()->setAutoFillBackground(true);
    setPaletteColor(widget(), widget()->backgroundRole(), c);
}

void TCheckBox::setChecked(bool on)
{
    noteRead(this);
    if (button()->isChecked() != on)
        button()->setChecked(on);
}

TRadioButton::TRadioButton(TWinControl* parent)
{
    auto* r = new QRadioButton(host(parent));
    r->setAutoExclusive(true);
    initButton(r, parent);
}

} // namespace ui
