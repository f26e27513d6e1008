#include "system/TrayWidget.h"

#include "system/TrayIcon.h"
#include "system/X11.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace sys {

int pressMessage(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return TrayIcon::LeftDown;
    case Qt::RightButton: return TrayIcon::RightDown;
    case Qt::MiddleButton: return TrayIcon::MiddleDown;
    default: return 0;
    }
}

TrayWidget::TrayWidget(Role role, const QIcon& icon, const QString& tip)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                           | Qt::WindowDoesNotAcceptFocus | (role == Standalone ? Qt::WindowStaysOnTopHint : Qt::Widget))
    , m_role(role)
    , m_icon(icon)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The program's windows are rarely active, and Qt shows tooltips only for active ones.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setToolTip(tip);
    // GTK trays size the dock for an icon from its minimum size hint, and give 1 px without one.
    if (role == Docked)
        setMinimumSize(22, 22);
    resize(24, 24);
}

void TrayWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_role == Docked && x11::connection()) {
        // Without a compositor the tray's background cannot shine through our pixels: take a
        // copy of what the tray shows behind the window once per size and paint over that.
        if (m_background.isNull()) {
            x11::clearArea(x11::Window(winId()));
            m_background = screen()->grabWindow(winId());
        }
        p.drawPixmap(0, 0, m_background);
    } else {
        p.fillRect(rect(), palette().window());
    }
    const QPixmap pm = m_icon.pixmap(size());
    if (pm.isNull())
        return;
    QRect target(QPoint(), (pm.size() / pm.devicePixelRatio()).scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, pm);
}

void TrayWidget::resizeEvent(QResizeEvent*) { m_background = QPixmap(); }

void TrayWidget::mousePressEvent(QMouseEvent* event) { report(pressMessage(event->button())); }

void TrayWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (const int press = pressMessage(event->button()))
        report(press + 2);
}

void TrayWidget::report(int message)
{
    if (message && onPress)
        onPress(message);
}

} // namespace sys
