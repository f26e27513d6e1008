#include "ui/ListBox.h"

#include "ui/Application.h"
#include "ui/Palette.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace ui {

namespace {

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

} // namespace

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
    trackChanges(l, &QListWidget::itemSelectionChanged, this, "a list's selection");
    QObject::connect(l, &QListWidget::itemSelectionChanged, [this, picked] {
        if (!m_programmatic)
            picked();
    });
    trackChanges(l, &QListWidget::currentRowChanged, this, "a list's current row");
    l->onPickedAgain = picked;
}

QListWidget* TListBox::list() const { return static_cast<QListWidget*>(widget()); }
int TListBox::Count() const
{
    return read(this, list()->count());
}

QString TListBox::Item(int index) const
{
    return read(this, list()->item(index)->text());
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
    if (!assign(this, m_color, c, "a list's colour"))
        return;
    setPaletteColor(widget(), QPalette::Base, c);
}

void TListBox::setFontColor(TColor c)
{
    if (!assign(this, m_fontColor, c, "a list's font colour"))
        return;
    setPaletteColor(widget(), QPalette::Text, c);
}

void TListBox::setBorderStyle(TBorderStyle s)
{
    if (!assign(this, m_borderStyle, s, "a list's border"))
        return;
    list()->setFrameShape(s == TBorderStyle::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

int TListBox::ItemIndex() const
{
    return read(this, list()->currentRow());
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

} // namespace ui
