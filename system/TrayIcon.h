#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace sys {

// The notification-area icon. Presses reach the owner as the mouse messages of the original
// tray callback: 513 left press, 515 left double-click, 516 right press, 518 right double-click,
// 519 middle press, 521 middle double-click. The second press of a double-click arrives as the
// double-click message instead of a press.
class TrayIcon {
public:
    enum Message { LeftDown = 513, LeftDblClk = 515, RightDown = 516, RightDblClk = 518, MiddleDown = 519, MiddleDblClk = 521 };

    virtual ~TrayIcon() = default;
    virtual void add(const QIcon& icon, const QString& tip) = 0;
    virtual void remove() = 0;
    // The owner's menu, for a desktop that draws the icon and shows its menu itself (a
    // StatusNotifierItem host importing it over D-Bus). Where the icon is our own window the
    // right press reaches the owner instead, which opens its menu where it wants it.
    virtual void setMenu(QMenu* menu) { (void)menu; }
    // Which route the icon took: "xembed", "statusnotifier", "window" (no notification area).
    virtual QString route() const = 0;
    // The window that shows the icon now (docked or standing alone), for tests; null when the
    // icon is not shown or is drawn by the desktop itself.
    virtual QWidget* widgetForTesting() const { return nullptr; }

    std::function<void(int mouseMessage)> onMessage;

    // Picks the route the desktop offers.
    static std::unique_ptr<TrayIcon> create();
};

} // namespace sys
