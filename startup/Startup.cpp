/*
 * Prepares the settings store, creates the windows, brings the panel back on request and ends the
 * run. Messages to the user are queued with a zero timer, so they appear from the message loop and
 * not in the middle of the code that found the trouble. Termination signals travel through a
 * socket pair to a notifier, which calls closeProgram outside the signal handler. The pair and the
 * earlier signal actions are shared by the whole process, because a signal handler receives no
 * object.
 */
#include "startup/Startup.h"

#include "accessories/Unit3.h"
#include "accessories/Unit4.h"
#include "accessories/Unit5.h"
#include "accessories/Unit6_clock.h"
#include "accessories/player.h"
#include "panel/Unit1.h"
#include "settings/Unit2.h"
#include "store/Conversation.h"
#include "store/RegIniFile.h"
#include "store/Registry.h"
#include "store/StoreFile.h"
#include "ui/Application.h"
#include "ui/Menu.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace startup {

void createWindows()
{
    // While Form1 is still null, showPanelAsAsked does nothing and closeProgram turns to
    // Application instead.
    ui::Application->CreateForm(Form1);
    ui::Application->CreateForm(Form2);
    ui::Application->CreateForm(Form3);
    ui::Application->CreateForm(Form4);
    ui::Application->CreateForm(play);
    ui::Application->CreateForm(Form5);
    ui::Application->CreateForm(Form6);
}

void tellAboutKeptStoreFiles()
{
    // The user is told after the handler that found the damage has finished.
    store::setRecoveryListener([](const QString& keptAs) {
        // keptAs is captured by value because the listener's reference may be gone when the timer
        // fires; Application is checked at that later moment for the same reason.
        QTimer::singleShot(0, [keptAs] {
            if (ui::Application)
                ui::Application->ShowMessage(
                    QStringLiteral("Файл настроек был повреждён и сохранён как\n%1\nНастройки начаты заново.").arg(keptAs));
        });
    });
}

namespace {

// Each phrase completes the sentence in openSettingsStore after its colon, hence the lower case
// and no full stop.
QString causeInRussian(const store::Unusable& u)
{
    switch (u.reason) {
    case store::Unusable::Directory:
        return QStringLiteral("это папка");
    case store::Unusable::Fifo:
        return QStringLiteral("это именованный канал");
    case store::Unusable::Device:
        return QStringLiteral("это устройство");
    case store::Unusable::NotRegular:
        return QStringLiteral("это не обычный файл");
    case store::Unusable::ForeignDatabase:
        return QStringLiteral("это база данных другой программы");
    case store::Unusable::NewerStore:
        return QStringLiteral("его записала более новая версия Vorn");
    case store::Unusable::NoFolder:
        return QStringLiteral("его папку нельзя создать");
    case store::Unusable::OtherOwner:
        return QStringLiteral("он принадлежит другому пользователю");
    case store::Unusable::CannotOpen:
        break;
    }
    return QStringLiteral("его нельзя открыть");
}

} // namespace

void openSettingsStore()
{
    // What one handler reads and writes is one conversation with the store, which the dispatch
    // point ends.
    ui::setHandlerHooks({store::conversation::handlerBegins, store::conversation::handlerEnds, store::conversation::beforeWaiting});
    // Set before the probe, so that the limit already holds for it.
    store::setBusyWait(kStoreBusyWaitMs);
    const store::Registry probe;
    const std::optional<store::Unusable>& unusable = probe.unusable();
    if (!unusable)
        return;
    // Takes effect at once while the message is only queued, so settings used in between already
    // go to memory.
    store::useMemoryStore(true);
    const QString text = QStringLiteral("Файл настроек %1 нельзя использовать: %2. Настройки этого запуска не сохранятся.")
                             .arg(probe.fileName(), causeInRussian(*unusable));
    // Told once the message loop runs, as the kept damaged file is.
    QTimer::singleShot(0, [text] {
        if (ui::Application)
            ui::Application->ShowMessage(text);
    });
}

void showPanelAsAsked()
{
    if (!Form1)
        return;
    // Clicking the menu item runs the same handler as the user's own choice. The item is looked up
    // by the string N14; if it is not found, nothing happens.
    if (ui::TMenuItem* item = Form1->PopupMenu1->Items()->Find(QStringLiteral("N14")))
        item->Click();
}

void closeProgram()
{
    // A box or dialog left open would hold the run until someone answered it.
    if (ui::Application)
        ui::Application->CloseModals();
    if (Form1)
        Form1->Close();
    else if (ui::Application)
        ui::Application->Terminate();
}

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler may only write to a descriptor; the notifier brings the news to the
// user-interface thread.
int signalPipe[2] = {-1, -1};
// previous[i] holds the earlier action for handledSignals[i]; the constructor and destructor both
// rely on the shared index.
struct sigaction previous[std::size(handledSignals)];

void onSignal(int)
{
    // The signal may interrupt code that is about to read errno, which write can change.
    const int saved = errno;
    const char c = 1;
    // The result can be dropped: when the buffer is full, unread bytes are already waiting to wake
    // the notifier.
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals()
{
    // A descriptor of 0 or more means another object is in place. Then, as when socketpair fails,
    // m_notifier stays null and signal handling is left as it was.
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    // Signals arriving faster than they are read must not block the handler.
    ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] {
        char c;
        // Takes one byte per activation; bytes still unread activate the notifier again, so
        // several quick signals can call closeProgram more than once.
        [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
        closeProgram();
    });
    // Installed last, when the pair and its reader exist, so onSignal never runs without a
    // descriptor to write to.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(handledSignals); ++i)
        sigaction(handledSignals[i], &sa, &previous[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // The earlier actions come back first, so that no later signal writes to a closed descriptor;
    // the notifier then goes before the descriptor it watches.
    for (size_t i = 0; i < std::size(handledSignals); ++i)
        sigaction(handledSignals[i], &previous[i], nullptr);
    m_notifier.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    // Marks the place as free, so a later object can set itself up again.
    signalPipe[0] = signalPipe[1] = -1;
}

} // namespace startup
