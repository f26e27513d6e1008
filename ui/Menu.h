#pragma once

#include "ui/State.h"
#include "ui/Types.h"

#include <memory>
#include <vector>

class QMenu;
class QAction;

namespace ui {

// A menu item: a caption, an action, and items of its own when it opens a submenu.
class TMenuItem : public TObject {
public:
    TMenuItem(const QString& name, const QString& caption, TNotifyEvent onClick = {});
    ~TMenuItem() override;

    const QString& Name() const { return m_name; }
    const QString& Caption() const { return m_caption; }
    TMenuItem* Add(std::unique_ptr<TMenuItem> item);
    TMenuItem* Add(const QString& name, const QString& caption, TNotifyEvent onClick = {});
    int Count() const { return int(m_items.size()); }
    TMenuItem* Items(int i) const { return m_items.at(size_t(i)).get(); }
    TMenuItem* Find(const QString& name);
    void Click();

    TNotifyEvent OnClick;

private:
    friend class TPopupMenu;
    void build(QMenu* into);

    QString m_name;
    QString m_caption;
    std::vector<std::unique_ptr<TMenuItem>> m_items;
};

// A pop-up menu. Popup shows it at a screen point, kept on the screen, and returns once it has
// closed; the chosen item's handler runs after that, as a command sent to the window would.
class TPopupMenu : public TObject {
public:
    TPopupMenu();
    ~TPopupMenu() override;

    TMenuItem* Items() { return &m_root; }
    void Popup(int x, int y);
    // The same tree as a menu that lives as long as this one, for a desktop that shows the menu
    // itself (a notification area importing it over D-Bus). Built on first use, so every item
    // must be added before; a chosen item's handler runs from the event loop, as after Popup.
    QMenu* SharedMenu();
    bool isOpen() const { return m_menu != nullptr; }
    // Closes an open menu without choosing (the e2e tests and a second Popup use it).
    void CloseMenu();

private:
    TMenuItem m_root;
    QMenu* m_menu = nullptr;
    std::unique_ptr<QMenu> m_shared;
};

} // namespace ui
