#include "ui/Edit.h"

#include <QLineEdit>

namespace ui {

TEdit::TEdit(TWinControl* parent)
{
    auto* e = new QLineEdit(host(parent));
    init(e, parent);
    // Typing, pasting and input methods change the text without a setter.
    trackChanges(e, &QLineEdit::textChanged, this, "an edit box's text");
}

QLineEdit* TEdit::edit() const { return static_cast<QLineEdit*>(widget()); }

QString TEdit::Text() const
{
    return read(this, edit()->text());
}

void TEdit::setText(const QString& t)
{
    noteRead(this);
    if (edit()->text() == t)
        return;
    edit()->setText(t);
    // A text set by the program shows from its beginning, as the platform's edit box does.
    edit()->setCursorPosition(0);
}

} // namespace ui
