/*
 * Keeps a tree of menu items and builds Qt menus from it in two ways. Popup makes a menu for one
 * showing, waits in exec and clicks the chosen item itself; SharedMenu builds one menu, keeps it
 * and connects its actions. Both find the item through the pointer that build stores in each
 * leaf's action.
 */
#include "ui/Menu.h"

#include "ui/Application.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace ui {

TMenuItem::TMenuItem(const QString& name, const QString& caption, TNotifyEvent onClick)
    : OnClick(std::move(onClick)), m_name(name), m_caption(caption)
{
}

TMenuItem::~TMenuItem() = default;

TMenuItem* TMenuItem::Add(std::unique_ptr<TMenuItem> item)
{
    // The items are held by pointer, so the address returned stays good as the vector grows.
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

TMenuItem* TMenuItem::Add(const QString& name, const QString& caption, TNotifyEvent onClick)
{
    return Add(std::make_unique<TMenuItem>(name, caption, std::move(onClick)));
}

TMenuItem* TMenuItem::Find(const QString& name)
{
    if (m_name == name)
        return this;
    for (auto& item : m_items) {
        if (TMenuItem* found = item->Find(name))
            return found;
    }
    return nullptr;
}

void TMenuItem::Click()
{
    fire(OnClick, this);
}

void TMenuItem::build(QMenu* into)
{
    for (auto& item : m_items) {
        // An item with children becomes a submenu whose own action carries no pointer, so its
        // OnClick is not run from the menu.
        if (item->Count() > 0) {
            QMenu* sub = into->addMenu(item->Caption());
            sub->setObjectName(item->Name());
            item->build(sub);
        } else {
            QAction* a = into->addAction(item->Caption());
            a->setObjectName(item->Name());
            a->setData(QVariant::fromValue(static_cast<void*>(item.get())));
        }
    }
}

TPopupMenu::TPopupMenu() : m_root(QString(), QString()) {}

TPopupMenu::~TPopupMenu() { CloseMenu(); }

QMenu* TPopupMenu::SharedMenu()
{
    if (m_shared)
        return m_shared.get();
    m_shared = std::make_unique<QMenu>();
    m_shared->setObjectName(QStringLiteral("PopupMenu"));
    m_root.build(m_shared.get());
    // The search is recursive and so reaches submenu actions too; those that open a submenu hold
    // no item and are skipped.
    for (QAction* action : m_shared->findChildren<QAction*>()) {
        if (auto* item = static_cast<TMenuItem*>(action->data().value<void*>()))
            QObject::connect(action, &QAction::triggered, action, [item] { item->Click(); }, Qt::QueuedConnection);
    }
    return m_shared.get();
}

void TPopupMenu::Popup(int x, int y)
{
    if (m_menu || (Application && Application->ModalsClosed()))
        return;
    noteChange(this, "a menu's showing");
    QMenu menu;
    menu.setObjectName(QStringLiteral("PopupMenu"));
    m_root.build(&menu);
    m_menu = &menu;
    QPointer<QMenu> guard(&menu);
    sys::flushRecentDocuments();
    // QMenu keeps itself on the screen, as the platform's pop-up menus do.
    QAction* chosen = menu.exec(QPoint(x, y));
    // Cleared before the click, so that a handler may call Popup again without being turned away.
    m_menu = nullptr;
    if (chosen) {
        if (auto* item = static_cast<TMenuItem*>(chosen->data().value<void*>()))
            item->Click();
    }
}

void TPopupMenu::CloseMenu()
{
    if (m_menu)
        m_menu->close();
}

} // namespace ui
