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
    trackChanges(b, &QAbstractButton::toggled, this, "a check box's state");
    QObject::connect(b, &QAbstractButton::toggled, [this] { fire(OnClick, this); });
}

QAbstractButton* TCheckBox::button() const { return static_cast<QAbstractButton*>(widget()); }
QString TCheckBox::Caption() const
{
    return read(this, button()->text());
}

void TCheckBox::setCaption(const QString& c)
{
    if (!changing(this, button()->text(), c, "a check box's caption"))
        return;
    button()->setText(c);
}

bool TCheckBox::Checked() const
{
    return read(this, button()->isChecked());
}

void TCheckBox::setColor(TColor c)
{
    if (!assign(this, m_color, c, "a check box's colour"))
        return;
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
