/*
 * Wraps a QGroupBox whose own title is the caption's only store, so no second copy can fall out of
 * step.
 */
#include "ui/GroupBox.h"

#include <QGroupBox>

namespace ui {

TGroupBox::TGroupBox(TWinControl* parent) { init(new QGroupBox(host(parent)), parent); }

QString TGroupBox::Caption() const
{
    return read(this, static_cast<QGroupBox*>(widget())->title());
}

void TGroupBox::setCaption(const QString& c)
{
    auto* g = static_cast<QGroupBox*>(widget());
    // Must come before setTitle, while title() still gives the old caption.
    if (!changing(this, g->title(), c, "a group box's caption"))
        return;
    g->setTitle(c);
}

} // namespace ui
