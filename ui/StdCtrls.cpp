#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/Edit.h"
#include "ui/GroupBox.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/Memo.h"
#include "ui/PageControl.h"

#include "ui/Application.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>

namespace ui {

namespace {

void setPaletteColor(QWidget* w, QPalette::ColorRole role, TColor c)
{
    QPalette pal = w->palette();
    if (pal.color(role) == toQColor(c))
        return;
    pal.setColor(role, toQColor(c));
    w->setPalette(pal);
}

// A press on the row that is already selected picks it again; the list reports that as a click
// too, as it does for a press that moves the selection.
class ListWidget : public QListWidget {
public:
    explicit ListWidget(QWidget* parent) : QListWidget(parent) {}
    std::function<void()> onPickedAgain;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        const int before = currentRow();
        QListWidget::mousePressEvent(e);
        if (e->button() == Qt::LeftButton && before >= 0 && currentRow() == before &&
            row(itemAt(e->position().toPoint())) == before && onPickedAgain)
            onPickedAgain();
    }
};

// Every row of a list as high as set. A style sheet would do it too, at the cost of a style of the
// list's own, kept for the whole run.
class RowHeight : public QStyledItemDelegate {
public:
    RowHeight(int pixels, QObject* parent) : QStyledItemDelegate(parent), m_pixels(pixels) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_pixels};
    }

private:
    int m_pixels;
};

class SheetWidget : public QWidget {
public:
    SheetWidget(TTabSheet* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {}

protected:
    void showEvent(QShowEvent* e) override
    {
        // Spontaneous shows come from the window system (a window restored from minimised);
        // the page was in view all along.
        if (e->spontaneous())
            return;
        // The page control brings a page in with the painting of its pages held back until the
        // switch is done. A box that the handler raises runs over the window meanwhile, and the
        // page must show under it as filled so far, as it does once the switch is done.
        QWidget* pages = parentWidget();
        const bool held = pages && !pages->updatesEnabled();
        if (held)
            pages->setUpdatesEnabled(true);
        fire(m_owner->OnShow, m_owner);
        if (held)
            pages->setUpdatesEnabled(false);
    }

private:
    TTabSheet* m_owner;
};

} // namespace

// TLabel

class LabelWidget : public QLabel {
public:
    LabelWidget(const TLabel* owner, QWidget* parent) : QLabel(parent), m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), toQColor(m_owner->Color()));
        QFont f = font();
        // Text smoothed onto a see-through colour would leave a fringe of almost-key pixels
        // around it, visible on the desktop.
        if (m_owner->m_parent->isSeeThrough(m_owner->Color()))
            f.setStyleStrategy(QFont::NoAntialias);
        p.setFont(f);
        p.setPen(toQColor(m_owner->FontColor()));
        p.drawText(rect(), int(alignment()), text());
    }

private:
    const TLabel* m_owner;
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
    noteRead(this);
    if (m_caption == c)
        return;
    noteChange(this, "a label's caption");
    m_caption = c;
    m_label->setText(c);
    fit();
}

void TLabel::setAutoSize(bool on)
{
    noteRead(this);
    if (m_autoSize == on)
        return;
    noteChange(this, "a label's size");
    // A fit put off while the window is built is for the size it had with the old setting.
    settleNow();
    m_autoSize = on;
    fit();
}

void TLabel::fit() { settleWhenBuilt(); }

void TLabel::settle(bool noted)
{
    if (!m_autoSize)
        return;
    // The platform's text cell rounds the ascent and the descent up each: 8-point "MS Sans Serif"
    // is 13 pixels high.
    const QFontMetrics fm(m_label->font());
    const QFontMetricsF fmf(m_label->font());
    const int height = int(std::ceil(fmf.ascent())) + int(std::ceil(fmf.descent()));
    const QSize s(m_caption.isEmpty() ? 0 : fm.horizontalAdvance(m_caption), height);
    if (widget()->size() != s) {
        if (noted)
            noteChange(this, "a label's size");
        widget()->resize(s);
    }
}

void TLabel::setFontName(const QString& family)
{
    noteRead(this);
    if (m_fontName == family)
        return;
    noteChange(this, "a label's font");
    m_fontName = family;
    applyFont();
}

void TLabel::setFontHeight(int pixels)
{
    noteRead(this);
    if (m_fontHeight == pixels)
        return;
    noteChange(this, "a label's font");
    m_fontHeight = pixels;
    applyFont();
}

void TLabel::setFontBold(bool on)
{
    noteRead(this);
    if (m_fontBold == on)
        return;
    noteChange(this, "a label's font");
    m_fontBold = on;
    applyFont();
}

void TLabel::applyFont()
{
    m_label->setFont(fontNamed(m_fontName, m_fontHeight, m_fontBold));
    fit();
}

void TLabel::setFontColor(TColor c)
{
    noteRead(this);
    if (m_fontColor == c)
        return;
    noteChange(this, "a label's colour");
    m_fontColor = c;
    m_label->update();
}

// TButton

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

// TEdit

TEdit::TEdit(TWinControl* parent)
{
    auto* e = new QLineEdit(host(parent));
    init(e, parent);
    // Typing, pasting and input methods change the text without a setter.
    QObject::connect(e, &QLineEdit::textChanged, [this] { noteChange(this, "an edit box's text"); });
}

QLineEdit* TEdit::edit() const { return static_cast<QLineEdit*>(widget()); }

QString TEdit::Text() const
{
    noteRead(this);
    return edit()->text();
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

// TCheckBox, TRadioButton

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

// TGroupBox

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

// TMemo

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

// TListBox

TListBox::TListBox(TWinControl* parent)
{
    auto* l = new ListWidget(host(parent));
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setUniformItemSizes(true);
    // A line wider than the list is cut off at its edge, with no scroll bar across.
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    l->setTextElideMode(Qt::ElideNone);
    init(l, parent);
    auto picked = [this] {
        fire(OnClick, this);
    };
    // The selection, not the current row: the view moves the current row before it selects.
    QObject::connect(l, &QListWidget::itemSelectionChanged, [this, picked] {
        noteChange(this, "a list's selection");
        if (!m_programmatic)
            picked();
    });
    QObject::connect(l, &QListWidget::currentRowChanged, [this] { noteChange(this, "a list's current row"); });
    l->onPickedAgain = picked;
}

QListWidget* TListBox::list() const { return static_cast<QListWidget*>(widget()); }
int TListBox::Count() const
{
    noteRead(this);
    return list()->count();
}

QString TListBox::Item(int index) const
{
    noteRead(this);
    return list()->item(index)->text();
}

QStringList TListBox::Items() const
{
    QStringList items;
    for (int i = 0; i < Count(); ++i)
        items << Item(i);
    return items;
}

void TListBox::setItems(const QStringList& items)
{
    noteChange(this, "a list's lines");
    m_programmatic = true;
    list()->clear();
    list()->addItems(items);
    m_programmatic = false;
}

void TListBox::Add(const QString& item)
{
    noteChange(this, "a list's lines");
    list()->addItem(item);
}

void TListBox::Clear() { setItems({}); }

void TListBox::setColor(TColor c)
{
    noteRead(this);
    if (m_color == c)
        return;
    noteChange(this, "a list's colour");
    m_color = c;
    setPaletteColor(widget(), QPalette::Base, c);
}

void TListBox::setFontColor(TColor c)
{
    noteRead(this);
    if (m_fontColor == c)
        return;
    noteChange(this, "a list's font colour");
    m_fontColor = c;
    setPaletteColor(widget(), QPalette::Text, c);
}

void TListBox::setBorderStyle(TBorderStyle s)
{
    noteRead(this);
    if (m_borderStyle == s)
        return;
    noteChange(this, "a list's border");
    m_borderStyle = s;
    list()->setFrameShape(s == TBorderStyle::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

int TListBox::ItemIndex() const
{
    noteRead(this);
    return list()->currentRow();
}

bool TListBox::Selected(int index) const
{
    noteRead(this);
    const QListWidgetItem* item = list()->item(index);
    return item && item->isSelected();
}


void TListBox::setItemHeight(int pixels)
{
    noteChange(this, "a list's line height");
    QAbstractItemDelegate* before = list()->itemDelegate();
    list()->setItemDelegate(new RowHeight(pixels, list()));
    if (before && before->parent() == list())
        delete before;
}

// TPageControl, TTabSheet

TPageControl::TPageControl(TWinControl* parent)
{
    auto* t = new QTabWidget(host(parent));
    t->setUsesScrollButtons(false);
    // Opaque, as a page control is: some styles leave the pane unpainted, and a control lying
    // beneath it would show through.
    t->setAutoFillBackground(true);
    init(t, parent);
    QObject::connect(t, &QTabWidget::currentChanged, [this](int) {
        noteChange(this, "a page control's page");
        fire(OnChange, this);
    });
}

QTabWidget* TPageControl::tabs() const { return static_cast<QTabWidget*>(widget()); }

int TPageControl::addSheet(TTabSheet* sheet, QWidget* page)
{
    m_sheets.push_back(sheet);
    return tabs()->addTab(page, QString());
}

TTabSheet* TPageControl::ActivePage() const
{
    noteRead(this);
    const int i = tabs()->currentIndex();
    return i >= 0 ? m_sheets.at(size_t(i)) : nullptr;
}

void TPageControl::setActivePage(TTabSheet* sheet) { setActivePageIndex(sheet->PageIndex()); }

void TPageControl::setActivePageIndex(int index)
{
    noteRead(this);
    if (tabs()->currentIndex() != index)
        tabs()->setCurrentIndex(index);
}

TTabSheet::TTabSheet(TWinControl* pageControl) : m_pages(static_cast<TPageControl*>(pageControl))
{
    // Made in the page control, whose pages' stack then takes it.
    auto* page = new SheetWidget(this, m_pages->tabs());
    init(page, nullptr);
    m_pages->addSheet(this, page);
}

void TTabSheet::setCaption(const QString& c)
{
    noteRead(this);
    if (m_caption == c)
        return;
    noteChange(this, "a page's caption");
    m_caption = c;
    m_pages->tabs()->setTabText(PageIndex(), c);
}

int TTabSheet::PageIndex() const { return m_pages->tabs()->indexOf(widget()); }

} // namespace ui
