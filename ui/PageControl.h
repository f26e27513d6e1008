#pragma once

#include "ui/Control.h"

#include <vector>

class QTabWidget;

namespace ui {

class TPageControl;

// One page of a page control. OnShow runs each time the page comes into view: its tab is
// selected while the window shows, or the window is shown while it is the active page.
class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TWinControl* pageControl);

    QString Caption() const
    {
        return read(this, m_caption);
    }
    void setCaption(const QString& c);
    int PageIndex() const;
    TPageControl* PageControl() const { return m_pages; }

    TNotifyEvent OnShow;

private:
    TPageControl* m_pages;
    QString m_caption;
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TWinControl* parent);

    int PageCount() const { return int(m_sheets.size()); }
    TTabSheet* Page(int index) const { return m_sheets.at(size_t(index)); }
    TTabSheet* ActivePage() const;
    void setActivePage(TTabSheet* sheet);
    void setActivePageIndex(int index);

    TNotifyEvent OnChange;
    QTabWidget* tabs() const;

private:
    friend class TTabSheet;
    int addSheet(TTabSheet* sheet, QWidget* page);

    std::vector<TTabSheet*> m_sheets;
};

} // namespace ui
