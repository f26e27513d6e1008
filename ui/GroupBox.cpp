#include "ui/GroupBox.h"

#include <QGroupBox>

namespace ui {

TGroupBox::TGroupBox(TWinControl* parent) { init(new QGroupBox(host(parent)), parent); }

QString TGroupBox::Caption() const
{
    noteRead(this);
    return static_cast<QGroupBox*>(widget())->title();
}

void TGroupBox::setCaption(const QString& c)
{
    noteRead(this);
    auto* g = static_cast<QGroupBox*>(widget());
    if (g->title() == c)
        return;
    noteChange(this, "a group box's caption");
    g->setTitle(c);
}

} // namespace ui
