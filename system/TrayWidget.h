#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <functional>

namespace sys {

// The small window that shows the tray icon, docked in an XEmbed tray or standing alone in the
// screen corner. It reports each press as the tray callback's mouse message; the second press
// of a double-click comes as the double-click message instead, as Qt delivers it.
class TrayWidget : public QWidget {
public:
    enum Role { Docked, Standalone };

    TrayWidget(Role role, const QIcon& icon, const QString& tip);

    std::function<void(int mouseMessage)> onPress;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void report(int message);

    Role m_role;
    QIcon m_icon;
    QPixmap m_background;
};

// The press message for a button (513 left, 516 right, 519 middle), 0 for any other button.
int pressMessage(Qt::MouseButton button);

} // namespace sys
