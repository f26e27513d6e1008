#include "ui/Memo.h"

#include "ui/Palette.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace ui {

TMemo::TMemo(TWinControl* parent)
{
    auto* m = new QPlainTextEdit(host(parent));
    // The platform's memo keeps one pixel between its frame and the text, so that the designed
    // number of lines fits its designed height.
    m->document()->setDocumentMargin(1);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    init(m, parent);
    // Typing, pasting and input methods change the text without a setter.
    trackChanges(m, &QPlainTextEdit::textChanged, this, "a memo's text");
}

QPlainTextEdit* TMemo::memo() const { return static_cast<QPlainTextEdit*>(widget()); }
QString TMemo::Text() const
{
    return read(this, memo()->toPlainText());
}

void TMemo::setText(const QString& t)
{
    if (Text() != t)
        memo()->setPlainText(t);
}

QStringList TMemo::Lines() const { return Text().split(QLatin1Char('\n')); }
QString TMemo::FirstLine() const
{
    return read(this, memo()->document()->firstBlock().text());
}
void TMemo::setLines(const QStringList& lines) { setText(lines.join(QLatin1Char('\n'))); }
bool TMemo::ReadOnly() const
{
    return read(this, memo()->isReadOnly());
}

void TMemo::setReadOnly(bool on)
{
    if (!changing(this, memo()->isReadOnly(), on, "a memo's read-only switch"))
        return;
    memo()->setReadOnly(on);
}

void TMemo::setColor(TColor c)
{
    if (!assign(this, m_color, c, "a memo's colour"))
        return;
    setPaletteColor(widget(), QPalette::Base, c);
}

} // namespace ui
