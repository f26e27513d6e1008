#pragma once

#include "ui/Control.h"
#include "ui/DateTime.h"
#include "ui/Types.h"
#include "system/RecentDocs.h"

#include <QDateTime>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QEventLoop;
class QLocale;
class QTranslator;

namespace sys {
class FreedMemory;
}

namespace ui {

class TCommonDialog;
class TForm;
class HeldKeys;

// The application object: the title, the window set, the message loop and the default error
// report. Qt's own QApplication must exist first; one TApplication is built per run (or per test).
class TApplication {
public:
    using Reporter = std::function<void(const QString& text, const QString& caption)>;

    TApplication();
    ~TApplication();

    // Also loads Qt's own translations for the user's locale, so that the standard dialogs follow
    // the desktop's language.
    void Initialize();
    // Qt's translations for a locale in place of those loaded before; false when there are none.
    bool loadQtTranslations(const QLocale& locale);

    // Creates a window, stores it in ref (before its creation handler runs, so that handler can
    // already be reached by name), then runs its creation handler through the error report.
    template <class F>
    void CreateForm(F*& ref)
    {
        {
            TControl::Construction built;
            ref = new F();
        }
        adopt(ref, [&ref] { ref = nullptr; });
    }

    void Run();        // shows the main window and runs until it has closed
    void Terminate();  // ends Run
    bool Terminated() const { return m_terminated; }
    // The end of the session: every open box, dialog and menu closes as its Cancel (or a box's
    // one button) would, and none opens from then on, so that closing the main window ends the
    // run at once.
    void CloseModals();
    bool ModalsClosed() const { return m_modalsClosed; }

    TForm* MainForm() const { return m_forms.empty() ? nullptr : m_forms.front().form; }
    const QString& ExeName() const { return m_exeName; }
    void setExeName(const QString& path);  // tests point the program at a folder of their own
    const QString& Title() const { return m_title; }
    static QString titleFromExeName(const QString& path);

    // The platform's standard message: the text, an OK button, the title as caption.
    void ShowMessage(const QString& text);
    void HandleException(const std::exception& e);
    static QString errorBoxText(const QString& message);

    // Tests replace the modal boxes with recorders.
    void setErrorReporter(Reporter r) { m_errorReporter = std::move(r); }
    void setMessageReporter(Reporter r) { m_messageReporter = std::move(r); }
    // Tests answer the open, save and colour dialogs instead of a user: the responder sees the
    // dialog as it opens, sets the answer on it (a file name, a colour) and returns whether the
    // user confirmed.
    using DialogResponder = std::function<bool(TCommonDialog& dialog)>;
    void setDialogResponder(DialogResponder r) { m_dialogResponder = std::move(r); }
    const DialogResponder& dialogResponder() const { return m_dialogResponder; }

    // The time of day comes from here (Now, Date and Time read it); tests set a clock of their own.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock c) { m_clock = std::move(c); }
    // With virtual time (ui/Timer.h) and no clock set, the time of day follows the virtual time.
    QDateTime currentDateTime() const;
    // The regional settings of the date-time text, fresh with each application.
    TFormatSettings& FormatSettings() { return m_formatSettings; }
    // The one hook of the memory policy (system/Memory.h), called when start-up is done and when
    // a window has closed.
    void giveBackFreedMemorySoon();

private:
    struct Entry {
        TForm* form;
        std::function<void()> forget;  // empties the variable that names the window
    };
    void adopt(TForm* form, std::function<void()> forget);

    std::vector<Entry> m_forms;
    QString m_exeName;
    QString m_title;
    QStringList m_openErrors;  // messages whose box is still open
    Reporter m_errorReporter;
    Reporter m_messageReporter;
    DialogResponder m_dialogResponder;
    Clock m_clock;
    TFormatSettings m_formatSettings;
    QEventLoop* m_loop = nullptr;
    bool m_terminated = false;
    bool m_modalsClosed = false;
    std::unique_ptr<QTranslator> m_qtTranslator;
    std::unique_ptr<sys::FreedMemory> m_freedMemory;
    std::unique_ptr<HeldKeys> m_heldKeys;
};

extern TApplication* Application;

// A service that keeps what one handler does together (the settings store: one transaction a
// handler) hears when a handler begins and ends, and before the program waits for the user in a
// box, a dialog or a menu. The layer knows it only by these hooks. An end hook may raise; its
// error is the handler's.
struct HandlerHooks {
    void (*begins)() = nullptr;
    void (*ends)() = nullptr;
    void (*beforeWaiting)() = nullptr;
};
void setHandlerHooks(const HandlerHooks& hooks);
// Before the program waits for the user (a box, a dialog, a menu): what the handler has done so
// far is written out, recent documents and stored values alike.
void beforeWaitingForUser();

// One handler's run, told to the hooks.
class HandlerRun {
public:
    HandlerRun();
    ~HandlerRun();
    HandlerRun(const HandlerRun&) = delete;
    HandlerRun& operator=(const HandlerRun&) = delete;
};

// Every event reaches its handler through here: a raised error goes to the default error report
// and the program carries on.
template <class Fn>
void dispatch(Fn&& fn)
{
    // The recent documents a handler adds are written once, when it ends (or before it shows a
    // box).
    const sys::RecentDocumentsBatch recentDocuments;
    const HandlerRun run;
    try {
        fn();
    } catch (const std::exception& e) {
        if (Application)
            Application->HandleException(e);
    }
}

// Fires an event: runs the handler, if one is assigned, through the dispatch point.
template <class Handler, class... Args>
void fire(const Handler& handler, Args&&... args)
{
    dispatch([&] {
        if (handler)
            handler(std::forward<Args>(args)...);
    });
}

// The screen's size comes from here; tests may set another one.
class TScreen {
public:
    int Width() const;
    int Height() const;
    void setSizeForTesting(QSize size);

private:
    QSize m_override;
};

extern TScreen* Screen;

// Under a Wayland session the program runs on X11 (XWayland): it places its windows itself.
// Its windows reach the X server through the connection, not through shared memory (see
// Application.cpp). Call before QApplication is built.
void preferX11Platform();

// The designed "MS Sans Serif" at 8 point.
QFont designFont(int pixelHeight = 11);
// A font by the family name a design gives: "MS Sans Serif" is the face above; any other family
// is asked for by its name, then for the faces of its kind that stand in for it, and the font
// system stands in a face of its own when none of them is installed.
QFont fontNamed(const QString& family, int pixelHeight, bool bold = false);

} // namespace ui
