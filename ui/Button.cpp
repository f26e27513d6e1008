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
    noteRead(this);
    return button()->text();
}

void TButton::setCaption(const QString& c)
{
    noteRead(this);
    if (button()->text() == c)
        return;
    noteChange(this, "a button's caption");
    button()->setText(c);
}

} // namespace ui
