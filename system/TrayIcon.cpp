#include "system/TrayIcon.h"

#include "system/SessionBus.h"
#include "system/TrayWidget.h"
#include "system/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTimer>
#include <xcb/xcb.h>

namespace sys {

namespace {

// How long the icon may be without a tray (a tray restarting, a dock request not yet
// answered) before the stand-alone icon comes up in its place.
constexpr int TrayGraceMs = 1000;
constexpr int StandaloneSize = 24;

// Presses reach the owner from the event loop, never from inside Qt's mouse handling: the owner
// may open a menu or a modal box, or take the icon away, in its handler.
void post(QObject* context, const TrayIcon* icon, int message)
{
    QMetaObject::invokeMethod(
        context, [icon, message] {
            if (icon->onMessage)
                icon->onMessage(message);
        },
        Qt::QueuedConnection);
}

// Our own icon window: docked in an XEmbed tray while there is one, otherwise standing alone in
// the bottom right corner of the screen, always on top.
class XEmbedTrayIcon final : public TrayIcon, public QAbstractNativeEventFilter {
public:
    XEmbedTrayIcon()
    {
        m_grace.setSingleShot(true);
        m_grace.setInterval(TrayGraceMs);
        QObject::connect(&m_grace, &QTimer::timeout, &m_context, [this] {
            if (m_added && !m_dockedShown)
                showStandalone();
        });
        if (x11::connection()) {
            // Watch the root window before asking for the tray, so that no announcement of a
            // tray starting in between is missed.
            x11::selectRootEvents(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            QCoreApplication::instance()->installNativeEventFilter(this);
            m_tray = x11::findTray();
        }
    }

    // The filter's own destructor takes it off the application.
    ~XEmbedTrayIcon() override { delete m_docked; }

    void add(const QIcon& icon, const QString& tip) override
    {
        m_icon = icon;
        m_tip = tip;
        m_added = true;
        undock();
        m_standalone.reset();
        if (m_tray)
            dock();
        else
            showStandalone();
    }

    void remove() override
    {
        m_added = false;
        m_grace.stop();
        undock();
        m_standalone.reset();
    }

    // The route follows the desktop: "xembed" while a tray is there (the stand-alone icon still
    // stands in if the tray does not take the window), "window" while there is none.
    QString route() const override { return m_tray ? QStringLiteral("xembed") : QStringLiteral("window"); }

    QWidget* widgetForTesting() const override
    {
        if (m_docked && m_dockedShown)
            return m_docked;
        if (m_standalone && m_standalone->isVisible())
            return m_standalone.get();
        return nullptr;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<const xcb_generic_event_t*>(message);
        x11::Window announced = 0;
        bool toRoot = false;
        if (x11::isTrayAnnounced(ev, &announced)) {
            if (announced != m_tray)
                trayChanged();
        } else if (x11::isDestroyed(ev, m_tray)) {
            m_tray = 0;
            trayChanged();
        } else if (m_docked && x11::isReparented(ev, dockedId(), &toRoot)) {
            if (!toRoot)
                docked();
            else if (m_dockedShown) {
                // The tray let go of the window (it is closing): it must not stay on the root.
                undock();
                if (m_added)
                    m_grace.start();
            }
        }
        return false;
    }

private:
    x11::Window dockedId() const { return x11::Window(m_docked->winId()); }

    void trayChanged()
    {
        undock();
        m_tray = x11::findTray();
        if (!m_added)
            return;
        if (m_tray)
            dock();
        else
            m_grace.start();
    }

    void dock()
    {
        m_docked = new TrayWidget(TrayWidget::Docked, m_icon, m_tip);
        m_docked->onPress = [this](int message) { post(&m_context, this, message); };
        const auto id = dockedId();
        x11::useParentBackground(id);
        x11::requestDock(m_tray, id);
        // A tray that never takes the window must not leave the user without an icon.
        m_grace.start();
    }

    // The tray has taken the window in. Shown before this, the window keeps the size it had
    // on the root (trayer then gave it a width of 1 px).
    void docked()
    {
        m_docked->show();
        x11::setMapped(dockedId());
        m_dockedShown = true;
        m_grace.stop();
        if (m_standalone)
            m_standalone->hide();
    }

    void undock()
    {
        if (!m_docked)
            return;
        m_docked->onPress = nullptr;
        m_docked->hide();
        m_docked->deleteLater();
        m_docked = nullptr;
        m_dockedShown = false;
    }

    void showStandalone()
    {
        if (!m_standalone) {
            m_standalone = std::make_unique<TrayWidget>(TrayWidget::Standalone, m_icon, m_tip);
            m_standalone->onPress = [this](int message) { post(&m_context, this, message); };
            x11::trackStacking(m_standalone.get(), true);
        }
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        m_standalone->setGeometry(area.right() + 1 - StandaloneSize, area.bottom() + 1 - StandaloneSize,
                                  StandaloneSize, StandaloneSize);
        m_standalone->show();
        m_standalone->raise();
    }

    QObject m_context;
    QTimer m_grace;
    QIcon m_icon;
    QString m_tip;
    bool m_added = false;
    x11::Window m_tray = 0;
    TrayWidget* m_docked = nullptr;
    bool m_dockedShown = false;
    std::unique_ptr<TrayWidget> m_standalone;
};

// The desktop draws the icon (StatusNotifierItem over D-Bus). The host reports activations, not
// presses: a second activation of the same kind within the double-click interval stands for
// the double-click, as the platform's own tray reports it.
class StatusNotifierTrayIcon final : public TrayIcon {
public:
    void add(const QIcon& icon, const QString& tip) override
    {
        if (!m_tray) {
            m_tray = std::make_unique<QSystemTrayIcon>();
            QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, &m_context,
                             [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
        }
        m_tray->setIcon(icon);
        m_tray->setToolTip(tip);
        // Without a menu the item still advertises one ("/NO_DBUSMENU"); a host that imports
        // menus then asks for it, gets an error, and shows nothing on a right click.
        m_tray->setContextMenu(m_menu);
        m_tray->show();
    }

    void remove() override { m_tray.reset(); }

    void setMenu(QMenu* menu) override
    {
        m_menu = menu;
        if (m_tray)
            m_tray->setContextMenu(menu);
    }

    QString route() const override { return QStringLiteral("statusnotifier"); }

private:
    void activated(QSystemTrayIcon::ActivationReason reason)
    {
        int message = 0;
        switch (reason) {
        case QSystemTrayIcon::Trigger: message = LeftDown; break;
        case QSystemTrayIcon::Context: message = RightDown; break;
        case QSystemTrayIcon::MiddleClick: message = MiddleDown; break;
        case QSystemTrayIcon::DoubleClick: message = LeftDblClk; break;
        default: return;
        }
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (message == m_lastPress && m_sinceLastPress.isValid() && m_sinceLastPress.elapsed() < interval) {
            message += 2;
            m_lastPress = 0;
        } else {
            m_lastPress = message == LeftDblClk ? 0 : message;
        }
        m_sinceLastPress.start();
        post(&m_context, this, message);
    }

    QObject m_context;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QPointer<QMenu> m_menu;
    int m_lastPress = 0;
    QElapsedTimer m_sinceLastPress;
};

// Asks the session bus whether a StatusNotifierItem host is there. A bus is never started
// for the question: with no address and no per-user bus there is no host either.
bool statusNotifierHost()
{
    if (!sessionBusReachable())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                      QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool() && QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

std::unique_ptr<TrayIcon> TrayIcon::create()
{
    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    auto own = std::make_unique<XEmbedTrayIcon>();
    if (own->route() == QLatin1String("xembed") || headless || !statusNotifierHost())
        return own;
    return std::make_unique<StatusNotifierTrayIcon>();
}

} // namespace sys
