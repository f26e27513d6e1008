#include "ui/Button.h"

#include "ui/Application.h"

#include <QPushButton>

namespace ui {

TButton::TButton(TWinControl* parent)
{
    auto* b = new QPushButton(host(parent));
    // A focused button is pressed by Enter as well as Space, in any window.
    b->setAutoDefault(true);
    init(b, parent);
    QObject::connect(b, &QPushButton::clicked, [this] {
        fire(OnClick, this);
    });
}

QPushButton* TButton::button() const { return static_cast<QPushButton*>(widget()); }
QString TButton::Caption() const
{
    return read(this, button()->text());
}

void TButton::setCaption(const QString& c)
{
    if (!changing(this, button()->text(), c, "a button's caption"))
        return;
    button()->setText(c);
}

} // namespace ui
