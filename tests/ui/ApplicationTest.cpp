#include "system/ErrorText.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Exception.h"
#include "ui/Form.h"
#include "ui/Graphics.h"
#include "ui/Timer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>

using namespace ui;
using sys::systemErrorText;

namespace {

struct Recorded {
    QString text, caption;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The caption of each error box comes from this name: the file name Vorn.exe is cut at its
        // dot, which gives the "Vorn" expected below.
        app.setExeName(QStringLiteral("/opt/vorn/Vorn.exe"));
        app.setErrorReporter([this](const QString& t, const QString& c) { errors.push_back({t, c}); });
    }
    TApplication app;
    std::vector<Recorded> errors;
};

// Dots in the folder part do not count: "/x.y/MyProg-X.bin" is first reduced to MyProg-X.bin, then
// cut to MyProg-X, then lowered after its first letter to Myprog-x. The first letter keeps its
// case, so "vorn" is not capitalised.
TEST(ApplicationTitle, IsTheFileNameUpToItsFirstDotWithTheRestInLowerCase)
{
    EXPECT_EQ(TApplication::titleFromExeName(QStringLiteral("/x/Vorn")), QStringLiteral("Vorn"));
    EXPECT_EQ(TApplication::titleFromExeName(QStringLiteral("/x/VORN.EXE")), QStringLiteral("Vorn"));
    EXPECT_EQ(TApplication::titleFromExeName(QStringLiteral("/x/vorn.tar.gz")), QStringLiteral("vorn"));
    EXPECT_EQ(TApplication::titleFromExeName(QStringLiteral("/x.y/MyProg-X.bin")), QStringLiteral("Myprog-x"));
}

TEST_F(ApplicationTest, ErrorBoxAddsAFullStopOnlyAfterCharactersSortingAfterIt)
{
    // The full stop is 0x2E. A closing parenthesis (0x29), a comma (0x2C) and a blank (0x20) sort
    // below it and get nothing added, while a digit 7 (0x37) and Cyrillic letters sort above it.
    // An empty message has no last character and stays empty.
    struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"'' is not a valid integer value", "'' is not a valid integer value."},
        {"Unknown picture file extension (.txt)", "Unknown picture file extension (.txt)"},
        {"Done.", "Done."},
        {"Ends in a digit 7", "Ends in a digit 7."},
        {"Ends in a blank ", "Ends in a blank "},
        {"Ends in a comma,", "Ends in a comma,"},
        {"Ends in Cyrillic ы", "Ends in Cyrillic ы."},
        {"", ""},
    };
    for (const auto& c : cases) {
        errors.clear();
        dispatch([&] { throw Exception(QString::fromUtf8(c.message)); });
        ASSERT_EQ(errors.size(), 1u) << c.message;
        EXPECT_EQ(errors[0].text, QString::fromUtf8(c.shown));
        EXPECT_EQ(errors[0].caption, QStringLiteral("Vorn"));
    }
}

TEST_F(ApplicationTest, HandlerStopsAtTheFailingStepAndTheProgramCarriesOn)
{
    // The first handler counts to 1 and its throw skips the second increment; the next dispatch
    // still runs and makes it 2.
    int steps = 0;
    dispatch([&] {
        ++steps;
        throw Exception(QStringLiteral("boom"));
        ++steps;
    });
    dispatch([&] { ++steps; });
    EXPECT_EQ(steps, 2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, QStringLiteral("boom."));
}

TEST_F(ApplicationTest, TheSameErrorWhileItsBoxIsOpenOpensNoSecondBox)
{
    // A "box" that stays open while three more failures of the same kind arrive.
    int boxes = 0;
    app.setErrorReporter([&](const QString& text, const QString&) {
        ++boxes;
        // Only the first box raises further errors. Without this test the box for "another" would
        // raise them again from inside itself.
        if (boxes == 1) {
            for (int i = 0; i < 3; ++i)
                dispatch([] { throw Exception(QStringLiteral("Invalid data type for 'main'")); });
            dispatch([] { throw Exception(QStringLiteral("another")); });
        }
    });
    dispatch([] { throw Exception(QStringLiteral("Invalid data type for 'main'")); });
    // One box for the first error and one for "another"; the three repeats are dropped because the
    // box with their text is still open.
    EXPECT_EQ(boxes, 2);
    // The first box has returned by now, so the same text is news again and opens the third box.
    dispatch([] { throw Exception(QStringLiteral("Invalid data type for 'main'")); });
    EXPECT_EQ(boxes, 3);
}

// The real box that the next call opens: its caption and button texts, read while it is open,
// then it is closed as the user's OK would.
struct OpenBox {
    QString caption, text;
    QStringList buttons;
};

// Runs open and acts once on the real box it opens, as soon as the box shows; a box still
// open after the bound is closed.
template <class Act, class Fn>
void actOnRealBox(Act&& act, Fn&& open)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        act(box);
    });
    poll.start(10);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    watchdog.start(5000);
    open();
}

template <class Fn>
OpenBox readRealBox(Fn&& open)
{
    OpenBox seen;
    actOnRealBox(
        [&](QMessageBox* box) {
            seen.caption = box->windowTitle();
            seen.text = box->text();
            for (QAbstractButton* b : box->buttons())
                seen.buttons << b->text();
            box->accept();
        },
        open);
    return seen;
}

// A key held down since before the box came arrives as repeats: they leave the box open, and
// the guard against a second box holds until a key pressed on the box itself closes it. Then
// the same error opens its box again.
TEST_F(ApplicationTest, ARepeatOfAKeyHeldFromBeforeTheBoxLeavesItOpen)
{
    app.setErrorReporter({});
    struct Try {
        Qt::Key key;
        bool repeat;
        bool closes;
    };
    const Try tries[] = {{Qt::Key_Return, true, false}, {Qt::Key_Space, true, false}, {Qt::Key_Escape, true, false},
                         {Qt::Key_Return, false, true}};
    for (int round = 0; round < 2; ++round) {
        std::vector<bool> stillOpen;
        actOnRealBox(
            [&](QMessageBox* box) {
                for (const Try& t : tries) {
                    QWidget* to = box->focusWidget() ? box->focusWidget() : box;
                    QKeyEvent press(QEvent::KeyPress, t.key, Qt::NoModifier, QString(), t.repeat);
                    QKeyEvent release(QEvent::KeyRelease, t.key, Qt::NoModifier, QString(), t.repeat);
                    QApplication::sendEvent(to, &press);
                    QApplication::sendEvent(to, &release);
                    QCoreApplication::processEvents();
                    stillOpen.push_back(QApplication::activeModalWidget() == box && box->isVisible());
                }
            },
            [&] { app.HandleException(Exception(QStringLiteral("Invalid data type for 'b3'"))); });
        ASSERT_EQ(stillOpen.size(), std::size(tries)) << "round " << round << ": the box did not come";
        for (size_t i = 0; i < std::size(tries); ++i)
            EXPECT_EQ(stillOpen[i], !tries[i].closes) << "round " << round << ", key " << i;
    }
}

// On a real X server a key that the server holds down (as an automation tool's synthetic key
// leaves it) repeats as a release and a press that Qt may take for real ones. Pressed on one box,
// it acts on nothing after that until the server lets it go, however its repeats look.
using HeldKeysOnX11 = ApplicationTest;

TEST_F(HeldKeysOnX11, AKeyTheServerHoldsDownActsNowhereUntilItIsLetGo)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server: run through run_tray_tests.sh";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    app.setErrorReporter({});
    const quint32 returnKey = 36;  // Return in the X server's default keymap
    quint64 time = 1000;
    const auto key = [&](QWidget* to, QEvent::Type type) {
        QKeyEvent e(type, Qt::Key_Return, Qt::NoModifier, returnKey, 0, 0, QString(), false);
        e.setTimestamp(time += 30);
        QApplication::sendEvent(to->focusWidget() ? to->focusWidget() : to, &e);
        QCoreApplication::processEvents();
    };
    const auto focused = [](QMessageBox* box) {
        box->activateWindow();
        for (int i = 0; i < 200 && QGuiApplication::focusWindow() != box->windowHandle(); ++i)
            QTest::qWait(10);
    };
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Return")}), 0);
    bool firstClosed = false;
    actOnRealBox(
        [&](QMessageBox* box) {
            focused(box);
            key(box, QEvent::KeyPress);
            firstClosed = !box->isVisible();
        },
        [&] { app.HandleException(Exception(QStringLiteral("Invalid data type for 'b3'"))); });
    EXPECT_TRUE(firstClosed) << "a press on the box itself closes it";
    std::vector<bool> stillOpen;
    actOnRealBox(
        [&](QMessageBox* box) {
            focused(box);
            // A repeat that looks like a real release and press, at the same moment.
            key(box, QEvent::KeyRelease);
            time -= 30;
            key(box, QEvent::KeyPress);
            stillOpen.push_back(box->isVisible());
            // Let go in the server: the next press is the user's own.
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Return")});
            QTest::qWait(50);
            key(box, QEvent::KeyRelease);
            key(box, QEvent::KeyPress);
            stillOpen.push_back(box->isVisible());
        },
        [&] { app.HandleException(Exception(QStringLiteral("Invalid data type for 'b3'"))); });
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Return")});
    EXPECT_EQ(stillOpen, (std::vector<bool>{true, false}));
}

TEST_F(ApplicationTest, WithQtsRussianTranslationsTheDialogsSpeakRussianAndTheBoxesKeepTheirOwnTexts)
{
    if (!app.loadQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)))
        GTEST_SKIP() << "Qt's Russian translations are not installed (scripts/setup.sh installs qt6-translations-l10n)";
    EXPECT_EQ(QCoreApplication::translate("QColorDialog", "&Basic colors"), QStringLiteral("&Основные цвета"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("&Имя файла:"));

    // A failing save: its text is the platform's, in English, with the C library's reason; Qt's
    // own error strings, now Russian, take no part in it.
    TPicture picture;
    picture.setImage(QImage(25, 25, QImage::Format_RGB32));
    // The folder does not exist, so creating the file fails with ENOENT, the reason expected in
    // the message.
    const QString target = QStringLiteral("/no/such/folder/picture.bmp");
    QString text;
    try {
        picture.SaveToFile(target);
    } catch (const Exception& e) {
        text = e.Message();
    }
    EXPECT_EQ(text, QStringLiteral("Cannot create file \"%1\". %2").arg(target, systemErrorText(ENOENT)));
    QFile qtsOwn(target);
    EXPECT_FALSE(qtsOwn.open(QIODevice::WriteOnly));
    EXPECT_FALSE(text.contains(qtsOwn.errorString())) << qtsOwn.errorString().toStdString();

    app.setErrorReporter(nullptr);
    const OpenBox error = readRealBox([&] { dispatch([&] { picture.SaveToFile(target); }); });
    EXPECT_EQ(error.caption, QStringLiteral("Vorn"));
    EXPECT_EQ(error.text, TApplication::errorBoxText(text));
    EXPECT_EQ(error.buttons, QStringList{QStringLiteral("OK")});
    const OpenBox message = readRealBox([this] { app.ShowMessage(QStringLiteral("Посмотри в пуск/документы!")); });
    EXPECT_EQ(message.buttons, QStringList{QStringLiteral("OK")});

    // Back to no translation: the translator goes with its application.
    EXPECT_FALSE(app.loadQtTranslations(QLocale::c()));
    // The C locale loads nothing, hence the false result, yet the call must still take out the
    // Russian translator loaded earlier.
    EXPECT_EQ(QCoreApplication::translate("QColorDialog", "&Basic colors"), QStringLiteral("&Basic colors"));
}

// The end of the session while boxes are open inside each other (a timer's box over a handler's
// box): each closes as its OK would, the handlers carry on to their ends, and nothing opens after.
TEST_F(ApplicationTest, ClosingTheModalsEndsEveryOpenBoxAndDialogAndOpensNoMore)
{
    app.setErrorReporter(nullptr);
    QStringList order;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "a box stayed open";
        // Boxes can be nested, so closing one may leave another modal beneath it; the loop goes on
        // until none is left.
        while (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    watchdog.start(5000);
    // The outer box opens first; after about 20 ms this timer fires inside its loop and opens the
    // inner box, and after another 20 ms CloseModals runs inside that one. The inner call sits on
    // top of the outer one on the stack, so it has to return first.
    QTimer::singleShot(20, [&] {
        QTimer::singleShot(20, [&] {
            order << QStringLiteral("closing");
            app.CloseModals();
        });
        app.ShowMessage(QStringLiteral("inner"));
        order << QStringLiteral("inner returned");
    });
    dispatch([] { throw Exception(QStringLiteral("outer")); });
    order << QStringLiteral("outer returned");
    EXPECT_EQ(order, QStringList({QStringLiteral("closing"), QStringLiteral("inner returned"), QStringLiteral("outer returned")}));
    EXPECT_TRUE(app.ModalsClosed());

    // From then on nothing waits for an answer.
    app.ShowMessage(QStringLiteral("later"));
    dispatch([] { throw Exception(QStringLiteral("later")); });
    TOpenDialog dialog;
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A single-shot timer goes inactive when it fires, so a watchdog still active shows that
    // nothing above waited out its five seconds.
    EXPECT_TRUE(watchdog.isActive());
}

// The handler is set in the constructor, so it is in place by the time CreateForm calls it, and
// the throw comes from the handler, not from construction.
class Failing : public TForm {
public:
    Failing() { OnCreate = [](TObject*) { throw Exception(QStringLiteral("creation failed")); }; }
};
class Plain : public TForm {
public:
    Plain() { OnCreate = [this](TObject*) { created = true; }; }
    bool created = false;
};

TEST_F(ApplicationTest, AFailingCreationHandlerIsReportedAndLaterWindowsAreStillCreated)
{
    Plain* first = nullptr;
    Failing* second = nullptr;
    Plain* third = nullptr;
    app.CreateForm(first);
    app.CreateForm(second);
    app.CreateForm(third);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, QStringLiteral("creation failed."));
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->created);
    // The first window created becomes the main one, and those created later do not take its
    // place.
    EXPECT_EQ(app.MainForm(), first);
    EXPECT_TRUE(first->isMainForm());
    EXPECT_FALSE(third->isMainForm());
}

class SelfNamed;
// CreateForm takes this pointer by reference and has to fill it in before it calls OnCreate,
// because the handler compares it with its own window.
SelfNamed* selfNamed = nullptr;
class SelfNamed : public TForm {
public:
    SelfNamed() { OnCreate = [this](TObject*) { namedInCreate = selfNamed == this; }; }
    bool namedInCreate = false;
};

TEST_F(ApplicationTest, AWindowIsReachableByItsNameFromItsOwnCreationHandler)
{
    app.CreateForm(selfNamed);
    ASSERT_NE(selfNamed, nullptr);
    EXPECT_TRUE(selfNamed->namedInCreate);
}

TEST_F(ApplicationTest, TheMessageLoopEndsWhenTheMainWindowCloses)
{
    Plain* main = nullptr;
    Plain* other = nullptr;
    app.CreateForm(main);
    app.CreateForm(other);
    bool otherClosedEarly = false;
    // Fires once Run has started the loop. Closing the second window must leave the application
    // running; closing main, the first one created, must end the loop.
    QTimer::singleShot(0, [&] {
        other->Show();
        other->Close();
        otherClosedEarly = !app.Terminated();
        main->Close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    // Ends the loop if closing main did not, so that a failure shows as timedOut and not as a
    // hang.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        app.Terminate();
    });
    watchdog.start(5000);
    app.Run();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(otherClosedEarly);
    EXPECT_FALSE(other->Visible());
}

TEST(ApplicationForms, AreReleasedWithTheApplication)
{
    auto local = std::make_unique<TApplication>();
    Plain* f = nullptr;
    local->CreateForm(f);
    EXPECT_NE(f, nullptr);
    // Destroying the application also sets the variable that was passed to CreateForm back to
    // null, so it is not left pointing at a destroyed window.
    local.reset();
    EXPECT_EQ(f, nullptr);
}

} // namespace
