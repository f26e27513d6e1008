#include "system/SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>
#include <QTimer>
#include <utility>

namespace sys {

namespace {

const QString objectPath = QStringLiteral("/org/tarvekolmund/Vorn");
const QString interfaceName = QStringLiteral("org.tarvekolmund.Vorn");

QString ownDisplay() { return displayKey(qEnvironmentVariable("DISPLAY")); }

} // namespace

QString displayKey(const QString& display)
{
    const QString spelled = display.trimmed();
    const qsizetype colon = spelled.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return spelled;
    QString host = spelled.left(colon);
    // The transport may come first, as in "unix/:1" or "tcp/localhost:1".
    if (const qsizetype slash = host.indexOf(QLatin1Char('/')); slash >= 0)
        host = host.mid(slash + 1);
    // The screen number goes: it names a screen of the same display.
    QString number = spelled.mid(colon + 1);
    if (const qsizetype dot = number.indexOf(QLatin1Char('.')); dot >= 0)
        number.truncate(dot);
    bool isNumber = false;
    const uint n = number.toUInt(&isNumber);
    if (isNumber)
        number = QString::number(n);
    // This machine, however it is named, is one host: its socket and its loopback reach the same
    // server.
    static const QStringList local{QString(), QStringLiteral("unix"), QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                   QStringLiteral("::1"), QStringLiteral("[::1]")};
    if (local.contains(host, Qt::CaseInsensitive) || host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0)
        host.clear();
    return host + QLatin1Char(':') + number;
}

bool sessionBusReachable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    return !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus"));
}

class PanelService::Adaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarvekolmund.Vorn")

public:
    std::function<void()> showPanel;
    bool askedEarly = false;

public Q_SLOTS:
    // Shows the panel when the caller runs on this copy's X display (a user logged in twice
    // shares one bus between the two), and says whether it does.
    Q_SCRIPTABLE bool ShowPanel(const QString& display)
    {
        if (displayKey(display) != ownDisplay())
            return false;
        // After the answer: a box that showing may open must not hold the caller past its wait.
        QTimer::singleShot(0, this, [this] {
            if (showPanel)
                showPanel();
            else
                askedEarly = true;
        });
        return true;
    }
};

PanelService::PanelService()
{
    if (!sessionBusReachable())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return;
    m_adaptor = std::make_unique<Adaptor>();
    if (!bus.registerObject(objectPath, m_adaptor.get(), QDBusConnection::ExportScriptableSlots)) {
        m_adaptor.reset();
        return;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(QString::fromLatin1(busName), QDBusConnectionInterface::QueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        bus.unregisterObject(objectPath);
        m_adaptor.reset();
        return;
    }
    m_state = reply.value() == QDBusConnectionInterface::ServiceRegistered ? Holder : Queued;
}

PanelService::~PanelService()
{
    if (!m_adaptor)
        return;
    // The next copy in the queue takes the name over at once, not when this process has gone.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath);
    bus.unregisterService(QString::fromLatin1(busName));
}

bool PanelService::askHolderToShow(int timeoutMs) const
{
    if (m_state != Queued)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(busName), objectPath, interfaceName, QStringLiteral("ShowPanel"));
    call << ownDisplay();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
}

void PanelService::serve(std::function<void()> showPanel)
{
    if (!m_adaptor)
        return;
    m_adaptor->showPanel = std::move(showPanel);
    if (std::exchange(m_adaptor->askedEarly, false))
        m_adaptor->showPanel();
}

} // namespace sys

#include "SessionBus.moc"
