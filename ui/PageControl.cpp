#include "ui/PageControl.h"

#include "ui/Application.h"

#include <QShowEvent>
#include <QTabWidget>

namespace ui {

namespace {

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

TPageControl::TPageControl(TWinControl* parent)
{
    auto* t = new QTabWidget(host(parent));
    t->setUsesScrollButtons(false);
    // Opaque, as a page control is: some styles leave the pane unpainted, and a control lying
    // beneath it would show through.
    t->setAutoFillBackground(true);
    init(t, parent);
    trackChanges(t, &QTabWidget::currentChanged, this, "a page control's page");
    QObject::connect(t, &QTabWidget::currentChanged, [this](int) { fire(OnChange, this); });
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
    if (!assign(this, m_caption, c, "a page's caption"))
        return;
    m_pages->tabs()->setTabText(PageIndex(), c);
}

int TTabSheet::PageIndex() const { return m_pages->tabs()->indexOf(widget()); }

} // namespace ui
