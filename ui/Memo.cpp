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
    QObject::connect(m, &QPlainTextEdit::textChanged, [this] { noteChange(this, "a memo's text"); });
}

QPlainTextEdit* TMemo::memo() const { return static_cast<QPlainTextEdit*>(widget()); }
QString TMemo::Text() const
{
    noteRead(this);
    return memo()->toPlainText();
}

void TMemo::setText(const QString& t)
{
    if (Text() != t)
        memo()->setPlainText(t);
}

QStringList TMemo::Lines() const { return Text().split(QLatin1Char('\n')); }
QString TMemo::FirstLine() const
{
    noteRead(this);
    return memo()->document()->firstBlock().text();
}
void TMemo::setLines(const QStringList& lines) { setText(lines.join(QLatin1Char('\n'))); }
bool TMemo::ReadOnly() const
{
    noteRead(this);
    return memo()->isReadOnly();
}

void TMemo::setReadOnly(bool on)
{
    noteRead(this);
    if (memo()->isReadOnly() == on)
        return;
    noteChange(this, "a memo's read-only switch");
    memo()->setReadOnly(on);
}

void TMemo::setColor(TColor c)
{
    noteRead(this);
    if (m_color == c)
        return;
    noteChange(this, "a memo's colour");
    m_color = c;
    setPaletteColor(widget(), QPalette::Base, c);
}

} // namespace ui
