#include "ui/Application.h"

#include "ui/Form.h"
#include "ui/State.h"
#include "ui/Timer.h"
#include "ui/VirtualTime.h"

#include "system/Fonts.h"
#include "system/Memory.h"
#include "system/Outside.h"
#include "system/X11.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <QPushButton>
#include <QStyleFactory>
#include <QTranslator>
#include <QWindow>


#include <memory>

namespace ui {

TApplication* Application = nullptr;

namespace {

HandlerHooks handlerHooks;

void hookBeforeWaiting()
{
    if (handlerHooks.beforeWaiting)
        handlerHooks.beforeWaiting();
}

// The program's own boxes say "OK" in every language; Qt's translations could rename the button.
void keepOkInEnglish(QMessageBox& box)
{
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
}

// A box whose window another program takes off the screen (unmapped, not minimised) is closed
// as its OK would close it: otherwise its loop runs on unseen, every window stays blocked, and
// the same message never shows again.
class BoxWatch : public QObject {
public:
    explicit BoxWatch(QMessageBox& box) : m_box(box)
    {
        box.winId();
        if (QWindow* w = box.windowHandle())
            w->installEventFilter(this);
        // The window manager's word that it minimised the box comes just after the unmapping.
        m_gone.setSingleShot(true);
        m_gone.setInterval(300);
        QObject::connect(&m_gone, &QTimer::timeout, this, [this] {
            const QWindow* w = m_box.windowHandle();
            if (m_box.isVisible() && w && !w->isExposed() && !(m_box.windowState() & Qt::WindowMinimized))
                m_box.reject();
        });
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && o == m_box.windowHandle()) {
            if (m_box.windowHandle()->isExposed())
                m_seen = true;
            else if (m_seen)
                m_gone.start();
        }
        return false;
    }

private:
    QMessageBox& m_box;
    QTimer m_gone;
    bool m_seen = false;
};

} // namespace

// A key that was already down when the window that has the keyboard got it does not act there
// until it has been let go. A Return stuck down in the X server, as a synthetic key sent by an
// automation tool leaves it (the press faked as typed, the release sent to a box's window once
// it was gone), otherwise closed every box of the run the moment it came and pressed the focused
// button of every window it reached. The X server's own auto-repeat sends a release before each
// repeated press, which Qt tells from a real one only when the press is already queued behind it;
// so whether such a key is still down is asked of the server, not read from the events.
class HeldKeys : public QObject {
public:
    HeldKeys()
    {
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
            for (auto it = m_down.cbegin(); it != m_down.cend(); ++it)
                m_held.insert(it.key(), {it.value(), 0});
            m_down.clear();
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        const bool press = e->type() == QEvent::KeyPress;
        // The X keycode where there is one; events made inside the program have none.
        const quint32 code = k->nativeScanCode() ? k->nativeScanCode() : 0x10000000u | quint32(k->key());
        if (auto held = m_held.find(code); held != m_held.end()) {
            // The press itself, passed on after it moved the keyboard (a completion list that
            // closes on Return hands the key to its box), is still the user's.
            if (press && k->timestamp() == held->pressed)
                return false;
            // A repeat: flagged so, or a release while the server still has the key down and
            // the press that comes at the same moment.
            if (k->isAutoRepeat() || (press && k->timestamp() == held->repeated))
                return true;
            if (!press && sys::x11::keyDown(code)) {
                held->repeated = k->timestamp();
                return true;
            }
            // Let go, or let go unseen and pressed again: the user's key again.
            m_held.erase(held);
        }
        if (k->isAutoRepeat())
            return !m_down.contains(code);
        if (press)
            m_down.insert(code, k->timestamp());
        else
            m_down.remove(code);
        return false;
    }

private:
    // Keys pressed while the window with the keyboard had it, by the time of their press, and
    // keys down since before that window got it.
    struct Held {
        quint64 pressed;   // the time of the press that put it down
        quint64 repeated;  // the time of the server's last repeat, whose press comes at that time
    };
    QHash<quint32, quint64> m_down;
    QHash<quint32, Held> m_held;
};

namespace {

void runBox(QMessageBox& box)
{
    keepOkInEnglish(box);
    BoxWatch watch(box);
    box.exec();
}

} // namespace

static TScreen theScreen;
TScreen* Screen = &theScreen;

TApplication::TApplication() : m_heldKeys(std::make_unique<HeldKeys>())
{
    Application = this;
    qApp->installEventFilter(m_heldKeys.get());
    // A loop of its own that is about to wait inside a handler is a dialog or a menu waiting
    // for the user.
    if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance())
        QObject::connect(events, &QAbstractEventDispatcher::aboutToBlock, m_heldKeys.get(), &hookBeforeWaiting);
    setExeName(QCoreApplication::applicationFilePath());
}

TApplication::~TApplication()
{
    for (auto it = m_forms.rbegin(); it != m_forms.rend(); ++it) {
        delete it->form;
        it->forget();
    }
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    // Only closing the main window ends the run; secondary windows merely hide.
    QApplication::setQuitOnLastWindowClosed(false);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
    QApplication::setFont(designFont());
    loadQtTranslations(QLocale::system());
}

bool TApplication::loadQtTranslations(const QLocale& locale)
{
    m_qtTranslator.reset();
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    m_qtTranslator = std::move(translator);
    return true;
}

void TApplication::setExeName(const QString& path)
{
    QFileInfo info(path);
    m_exeName = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    m_title = titleFromExeName(m_exeName);
}

QString TApplication::titleFromExeName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

void TApplication::adopt(TForm* form, std::function<void()> forget)
{
    m_forms.push_back({form, std::move(forget)});
    form->setMainForm(m_forms.size() == 1);
    form->DoCreate();
}

void TApplication::Run()
{
    TForm* main = MainForm();
    if (!main || m_terminated)
        return;
    main->Show();
    giveBackFreedMemorySoon();
    QEventLoop loop;
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
}

void TApplication::giveBackFreedMemorySoon()
{
    if (!m_freedMemory)
        m_freedMemory = std::make_unique<sys::FreedMemory>();
    m_freedMemory->giveBackSoon();
}

void TApplication::CloseModals()
{
    m_modalsClosed = true;
    if (QWidget* menu = QApplication::activePopupWidget())
        menu->close();
    // Qt keeps the open modal windows as a stack; the loop of each one ends once the event that
    // brought us here has been handled.
    QWidget* last = nullptr;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == last)
            break;
        last = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

void TApplication::Terminate()
{
    m_terminated = true;
    if (m_loop)
        m_loop->quit();
}

QString TApplication::errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QDateTime TApplication::currentDateTime() const
{
    sys::noteOutside();
    if (m_clock)
        return m_clock();
    if (const TVirtualTime* v = TVirtualTime::current())
        return v->dateTime();
    return QDateTime::currentDateTime();
}

void TApplication::HandleException(const std::exception& e)
{
    const QString text = errorBoxText(QString::fromUtf8(e.what()));
    // Timers keep ticking under a modal box: the same failure must not stack up boxes.
    if (m_openErrors.contains(text))
        return;
    if (m_modalsClosed) {
        qWarning("%s", qPrintable(text));
        return;
    }
    noteChange(this, "an error box");
    m_openErrors.append(text);
    beforeWaitingForUser();
    if (m_errorReporter) {
        m_errorReporter(text, m_title);
    } else {
        QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok);
        runBox(box);
    }
    m_openErrors.removeOne(text);
}

void TApplication::ShowMessage(const QString& text)
{
    if (m_modalsClosed)
        return;
    noteChange(this, "a message box");
    // What the handler listed and stored so far is on disk by the time the box asks the user to
    // look.
    beforeWaitingForUser();
    if (m_messageReporter) {
        m_messageReporter(text, m_title);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, m_title, text, QMessageBox::Ok);
    runBox(box);
}

void setHandlerHooks(const HandlerHooks& hooks)
{
    handlerHooks = hooks;
}

void beforeWaitingForUser()
{
    sys::flushRecentDocuments();
    hookBeforeWaiting();
}

HandlerRun::HandlerRun()
{
    if (handlerHooks.begins)
        handlerHooks.begins();
}

HandlerRun::~HandlerRun()
{
    if (!handlerHooks.ends)
        return;
    try {
        handlerHooks.ends();
    } catch (const std::exception& e) {
        if (Application)
            Application->HandleException(e);
    }
}

void TScreen::setSizeForTesting(QSize size)
{
    assign(this, m_override, size, "the screen's size");
}

int TScreen::Width() const
{
    noteRead(this);
    if (m_override.isValid())
        return m_override.width();
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

int TScreen::Height() const
{
    noteRead(this);
    if (m_override.isValid())
        return m_override.height();
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

void preferX11Platform()
{
    // A shared-memory image makes Qt wait for the X server (a round trip) before it paints again
    // where its last one may still be read, and the clock paints the same pixels every second;
    // the windows are small, and their pixels cost less sent down the connection.
    // VORN_SHM=1 keeps Qt's shared memory, to compare.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM") && qgetenv("VORN_SHM") != "1")
        qputenv("QT_XCB_NO_MITSHM", "1");
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
        qputenv("QT_QPA_PLATFORM", "xcb");
}

QFont designFont(int pixelHeight)
{
    // A face with Cyrillic whose widths are close to the classic 8-point UI face, so that every
    // caption fits the control it was designed for.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families(QFontDatabase::Cyrillic);
        for (const char* name : {"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans Condensed", "DejaVu Sans"}) {
            if (families.contains(QLatin1String(name)))
                return QString::fromLatin1(name);
        }
        return QStringLiteral("Sans Serif");
    }();
    QFont f(family);
    f.setPixelSize(pixelHeight);
    f.setStyleHint(QFont::SansSerif);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

QFont fontNamed(const QString& family, int pixelHeight, bool bold)
{
    QFont f = designFont(pixelHeight);
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) != 0) {
        const QStringList standIns = sys::installedFacesFor(family);
        // A missing first family would send Qt to the font configuration's own match for it,
        // which names no foundry.
        QStringList families = standIns.isEmpty() || QFontDatabase::hasFamily(family) ? QStringList{family} : QStringList{};
        f.setFamilies(families + standIns + QStringList{f.family()});
    }
    f.setBold(bold);
    return f;
}

} // namespace ui
