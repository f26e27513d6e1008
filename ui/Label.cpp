#include "ui/Label.h"

#include "ui/Application.h"
#include "ui/Form.h"

#include <QLabel>
#include <QPainter>
#include <QStaticText>
#include <QFontMetricsF>
#include <cmath>

namespace ui {

class LabelWidget : public QLabel {
public:
    LabelWidget(const TLabel* owner, QWidget* parent) : QLabel(parent), m_owner(owner) {}

    // The caption laid out in the font it is painted in, once per caption and font: the clock
    // shows one of sixty captions a second, and laying its text out again was a third of each
    // repaint. Null where the caption is not one line drawn from the top left.
    const QStaticText* laidOut()
    {
        const QString& t = text();
        if (alignment() != (Qt::AlignLeft | Qt::AlignTop) || !onOneLine(t))
            return nullptr;
        const QFont f = paintFont();
        if (f != m_laidOutFont || m_laidOut.size() >= 256) {
            m_laidOut.clear();
            m_laidOutFont = f;
        }
        auto known = m_laidOut.find(t);
        if (known == m_laidOut.end()) {
            QStaticText st(t);
            st.setTextFormat(Qt::PlainText);
            st.prepare(QTransform(), f);
            known = m_laidOut.insert(t, st);
        }
        return &*known;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), toQColor(m_owner->Color()));
        p.setFont(paintFont());
        p.setPen(toQColor(m_owner->FontColor()));
        if (const QStaticText* st = laidOut())
            p.drawStaticText(QPoint(0, 0), *st);
        else
            p.drawText(rect(), int(alignment()), text());
    }

private:
    QFont paintFont() const
    {
        QFont f = font();
        // Text smoothed onto a see-through colour would leave a fringe of almost-key pixels
        // around it, visible on the desktop.
        if (m_owner->m_parent->isSeeThrough(m_owner->Color()))
            f.setStyleStrategy(QFont::NoAntialias);
        return f;
    }
    static bool onOneLine(const QString& t)
    {
        for (QChar c : t) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
                || c == QChar::ParagraphSeparator)
                return false;
        }
        return true;
    }

    const TLabel* m_owner;
    QFont m_laidOutFont;
    QHash<QString, QStaticText> m_laidOut;
};

TLabel::TLabel(TWinControl* parent) : m_label(new LabelWidget(this, host(parent))), m_parent(parent)
{
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    init(m_label, parent);
    // Labels take the mouse themselves, as pictures do: a click on one never reaches the window.
    takeMouse();
    applyFont();
}

void TLabel::setCaption(const QString& c)
{
    if (!assign(this, m_caption, c, "a label's caption"))
        return;
    TForm* form = TForm::of(m_label);
    if (form)
        form->controlChanging(m_label);  // where the old caption was
    m_label->setText(c);
    fit();
    if (form)
        form->controlChanging(m_label);
}

void TLabel::setAutoSize(bool on)
{
    if (!changing(this, m_autoSize, on, "a label's size"))
        return;
    // A fit put off while the window is built is for the size it had with the old setting.
    settleNow();
    m_autoSize = on;
    fit();
}

void TLabel::fit() { settleWhenBuilt(); }

void TLabel::settle(bool noted)
{
    // Laid out with the sizing, also while hidden, and put off with it while the window is
    // built: a window shown later finds its captions ready (the clock's sixty), and its first
    // minute costs no more than the next.
    m_label->laidOut();
    if (!m_autoSize)
        return;
    const QSize s = fittingSize();
    if (widget()->size() != s) {
        if (noted)
            noteChange(this, "a label's size");
        widget()->resize(s);
    }
}

QSize TLabel::fittingSize()
{
    const QFont& font = m_label->font();
    const qreal dpi = m_label->logicalDpiY();
    if (font != m_measuredFont || dpi != m_measuredDpi) {
        m_measuredFont = font;
        m_measuredDpi = dpi;
        m_widths.clear();
        // The platform's text cell rounds the ascent and the descent up each: 8-point "MS Sans
        // Serif" is 13 pixels high.
        const QFontMetricsF fmf(font);
        m_measuredHeight = int(std::ceil(fmf.ascent())) + int(std::ceil(fmf.descent()));
    }
    if (m_caption.isEmpty())
        return {0, m_measuredHeight};
    auto known = m_widths.constFind(m_caption);
    if (known == m_widths.constEnd()) {
        if (m_widths.size() >= 256)
            m_widths.clear();
        known = m_widths.insert(m_caption, QFontMetrics(font).horizontalAdvance(m_caption));
    }
    return {*known, m_measuredHeight};
}

void TLabel::setFontName(const QString& family)
{
    if (!assign(this, m_fontName, family, "a label's font"))
        return;
    applyFont();
}

void TLabel::setFontHeight(int pixels)
{
    if (!assign(this, m_fontHeight, pixels, "a label's font"))
        return;
    applyFont();
}

void TLabel::setFontBold(bool on)
{
    if (!assign(this, m_fontBold, on, "a label's font"))
        return;
    applyFont();
}

void TLabel::applyFont()
{
    m_label->setFont(fontNamed(m_fontName, m_fontHeight, m_fontBold));
    fit();
}

void TLabel::setFontColor(TColor c)
{
    if (!assign(this, m_fontColor, c, "a label's colour"))
        return;
    if (TForm* form = TForm::of(m_label))
        form->controlChanging(m_label);
    m_label->update();
}

} // namespace ui
