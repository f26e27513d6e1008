/*
 * Checks the program's start, its panel and secondary windows, and how it copes with a store that
 * is damaged, unusable or locked. The tests call the windows' handlers directly, then read the
 * window state, the stored flag and the fixture's messages and errors lists. Startup and UserBox
 * are aliases of the same fixture, whose program is already running when a test body begins. Tests
 * that need a special store put it in place while the program is stopped, then call start().
 */
#include "VornApp.h"

#include "accessories/Unit3.h"
#include "accessories/Unit4.h"
#include "accessories/Unit5.h"
#include "accessories/Unit6_clock.h"
#include "accessories/player.h"
#include "panel/Unit1.h"
#include "settings/Unit2.h"
#include "system/TrayIcon.h"
#include "tests/support/StoreFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

namespace names = store::names;

using Startup = VornApp;

// Expected settings of one window. The form pointer is copied when a row is built, so rows can
// only be built once the windows exist.
struct WindowRow {
    ui::TForm* form;
    const char* caption;
    int clientWidth, clientHeight, left, top;
    ui::TBorderStyle border;
    ui::TFormStyle style;
    ui::TColor colour;
};

TEST_F(Startup, CreatesTheSevenWindowsInOrderWithTheirDesignedSettings)
{
    const WindowRow rows[] = {
        {Form2, "Настройки", 511, 392, 343, 190, ui::TBorderStyle::bsSingle, ui::TFormStyle::fsNormal, ui::clBtnFace},
        {Form3, "Рисовалка", 218, 157, 1054, 717, ui::TBorderStyle::bsSingle, ui::TFormStyle::fsNormal, ui::clBtnFace},
        {Form4, "Main", 100, 550, 1016, 150, ui::TBorderStyle::bsSingle, ui::TFormStyle::fsNormal, 4403},
        // Designed 376 x 152; its creation handler collapses it to 24.
        {play, "play", 376, 24, 187, 228, ui::TBorderStyle::bsNone, ui::TFormStyle::fsNormal, 4403},
        {Form5, "Записка", 234, 280, 251, 243, ui::TBorderStyle::bsSingle, ui::TFormStyle::fsNormal, ui::clBtnFace},
        {Form6, "Часы", 177, 100, 1074, 115, ui::TBorderStyle::bsNone, ui::TFormStyle::fsStayOnTop, ui::clBlack},
    };
    // An ASSERT rather than an EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(app->MainForm(), Form1);
    EXPECT_EQ(Form1->Caption(), QStringLiteral("Привет!"));
    EXPECT_EQ(Form1->ClientWidth(), 250);
    EXPECT_EQ(Form1->ClientHeight(), 78);
    EXPECT_EQ(Form1->BorderStyle(), ui::TBorderStyle::bsNone);
    EXPECT_EQ(Form1->FormStyle(), ui::TFormStyle::fsStayOnTop);
    EXPECT_TRUE(Form1->TransparentColor());
    EXPECT_EQ(Form1->TransparentColorValue(), 889739u);
    for (const WindowRow& r : rows) {
        // A missing window ends the test here. The EXPECTs below let the loop go on, so one run
        // reports every mismatch, and the streamed caption tells which row it belongs to.
        ASSERT_NE(r.form, nullptr) << r.caption;
        EXPECT_EQ(r.form->Caption(), QString::fromUtf8(r.caption));
        EXPECT_EQ(r.form->ClientWidth(), r.clientWidth) << r.caption;
        EXPECT_EQ(r.form->ClientHeight(), r.clientHeight) << r.caption;
        EXPECT_EQ(r.form->Left(), r.left) << r.caption;
        EXPECT_EQ(r.form->Top(), r.top) << r.caption;
        EXPECT_EQ(r.form->BorderStyle(), r.border) << r.caption;
        EXPECT_EQ(r.form->FormStyle(), r.style) << r.caption;
        EXPECT_EQ(r.form->Color(), r.colour) << r.caption;
        EXPECT_FALSE(r.form->Visible()) << r.caption;
        EXPECT_FALSE(r.form->isMainForm()) << r.caption;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Startup, LeavesThePanelAboveTheScreenWithOnlyTheLoadPictureShowing)
{
    // With a client height of 78 and no border, the panel's lower edge lies at -108 + 78 = -30,
    // wholly above the screen.
    EXPECT_EQ(Form1->Top(), -108);
    EXPECT_EQ(Form1->Color(), 4401u);
    for (ui::TImage* b : {Form1->b1, Form1->b2, Form1->b3, Form1->b4, Form1->b5, Form1->b6, Form1->b7, Form1->b8,
                          Form1->bup, Form1->c1, Form1->c2, Form1->c3})
        EXPECT_EQ(b->Width(), 0);
    EXPECT_TRUE(Form1->Image2->Visible());
    EXPECT_EQ(Form1->Image2->Width(), 75);
    EXPECT_FALSE(Form1->Label2->Visible());
    EXPECT_FALSE(Form1->Image1->Visible());
    EXPECT_FALSE(Form1->b8->Visible());
    EXPECT_EQ(Form1->appDir, sandbox.appDir());
    // Of the components checked here only open starts enabled. The timers of Form4 and play stay
    // off until b4Click and b5Click turn them on, as the next test checks.
    EXPECT_TRUE(Form1->open->Enabled());
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_FALSE(Form1->svorot->Enabled());
    EXPECT_FALSE(Form4->Timer1->Enabled());
    EXPECT_FALSE(play->Timer1->Enabled());
    // The holders keep their pictures at zero width.
    EXPECT_EQ(Form1->Imtemp->Width(), 0);
    EXPECT_FALSE(Form1->Imtemp->Picture()->Empty());
    EXPECT_FALSE(Form1->imtemp2->Picture()->Empty());
}

TEST_F(Startup, PanelButtonsOpenTheirWindows)
{
    Form1->b2Click(Form1->b2);
    EXPECT_TRUE(Form2->Visible());
    Form1->b6Click(Form1->b6);
    EXPECT_TRUE(Form5->Visible());
    Form1->b7Click(Form1->b7);
    EXPECT_TRUE(Form6->Visible());

    // 300 differs from both the designed 1016 and the 1024 expected below, so the check on Left
    // can only pass if the handler moves the window.
    Form4->setLeft(300);
    Form1->b4Click(Form1->b4);
    EXPECT_TRUE(Form4->Visible());
    EXPECT_EQ(Form4->Left(), 1024);
    EXPECT_EQ(Form4->Top(), 150);
    EXPECT_TRUE(Form4->Timer1->Enabled());

    Form1->b5Click(Form1->b5);
    EXPECT_TRUE(play->Visible());
    EXPECT_EQ(play->Left(), 580);
    // Visible but still off the screen: at the collapsed height of 24 the top is -24, so the lower
    // edge just touches the screen's upper edge.
    EXPECT_EQ(play->Top(), -play->Height());
    EXPECT_TRUE(play->Timer1->Enabled());
}

TEST_F(Startup, ClosingASecondaryWindowKeepsItsStateAndClosingThePanelEndsTheRun)
{
    Form1->b2Click(Form1->b2);
    Form2->Edit1->setText(QStringLiteral("Вася"));
    Form2->Close();
    EXPECT_FALSE(Form2->Visible());
    // Checked before b1Click, so that the termination seen at the end can only come from closing
    // the panel.
    EXPECT_FALSE(app->Terminated());
    Form1->b2Click(Form1->b2);
    EXPECT_EQ(Form2->Edit1->Text(), QStringLiteral("Вася"));
    Form1->b1Click(Form1->b1);
    EXPECT_TRUE(app->Terminated());
}

TEST_F(Startup, ADamagedStoreIsKeptAsideAndTheUserToldOnceWhereItWent)
{
    // The fixture's program has to end first, so that the file is replaced while no run is using
    // it.
    stop();
    const QByteArray junk("this is not a settings database, but it is the user's file\n");
    sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), junk);
    start();
    Form1->Show();
    Form1->FormPaint(Form1);  // the first handler that opens the store finds the damage
    // Runs whatever the handler left in the event loop, so that the count below includes it.
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    const QStringList dir = QDir(sandbox.path(QStringLiteral("config/vorn"))).entryList(QDir::Files);
    QString kept;
    // SQLite's side files and the fresh store are passed over; the name left is the one the
    // damaged file was given.
    for (const QString& f : dir)
        if (f != QLatin1String("registry.db") && !f.contains(QLatin1String("-wal")) && !f.contains(QLatin1String("-shm")) &&
            !f.contains(QLatin1String("-journal")))
            kept = f;
    ASSERT_FALSE(kept.isEmpty()) << dir.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(messages[0].contains(kept)) << messages[0].toStdString();
    QFile keptFile(sandbox.path(QStringLiteral("config/vorn/") + kept));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), junk);
    // The fresh store works, and the next run says nothing more.
    Form1->TrayMessage(sys::TrayIcon::LeftDown);
    EXPECT_EQ(readValue(names::flagSection, names::flag), QStringLiteral("0"));
    restart();
    Form1->FormPaint(Form1);
    QCoreApplication::processEvents();
    // The list still holds the first run's message, so a size of 1 means the second run added
    // none.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(errors.isEmpty());
}

// A store path that can never hold the store: the program runs on a store in memory, says so
// once, and leaves the path as it was.
class UnusableStore : public VornApp, public ::testing::WithParamInterface<storefiles::UnusablePath> {
protected:
    // Left empty so that the program does not start before the test has put the unusable path into
    // the environment.
    void SetUp() override {}
};

TEST_P(UnusableStore, TheProgramRunsOnAStoreInMemoryAndSaysSoOnce)
{
    if (GetParam().needsRoot && geteuid() != 0)
        GTEST_SKIP() << "only root can hand a file to another user";
    const QString path = GetParam().make(sandbox);
    sandbox.setEnv("VORN_REGISTRY", path);
    // If the folder part of the path is not an existing directory, nothing can be compared at the
    // path itself, so the sandbox's "plain" is watched instead.
    const QString watched = QFileInfo(path).dir().exists() ? path : sandbox.path(QStringLiteral("plain"));
    const QString before = storefiles::fingerprint(watched);
    // The second run must give the same single message and again begin from a clean profile, which
    // shows that nothing was carried over from the first.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        start();
        QCoreApplication::processEvents();
        // Comparing the whole list checks the text and the count together. The two-argument arg()
        // fills both places in one pass, so a percent sign in the path cannot disturb the cause.
        EXPECT_EQ(messages, QStringList{QStringLiteral("Файл настроек %1 нельзя использовать: %2. Настройки этого запуска не сохранятся.")
                                            .arg(QFileInfo(path).absoluteFilePath(), QString::fromUtf8(GetParam().cause))});
        // Every setting works for the run, from a clean profile.
        Form1->Show();
        // With no flag stored yet, the paint hides the panel.
        Form1->FormPaint(Form1);
        EXPECT_FALSE(Form1->Visible());
        // Two clicks are needed: on a clean profile the first stores "0", and the second stores
        // "1" and shows the panel.
        Form1->TrayMessage(sys::TrayIcon::LeftDown);
        Form1->TrayMessage(sys::TrayIcon::LeftDown);
        EXPECT_TRUE(Form1->Visible());
        Form1->FormPaint(Form1);
        EXPECT_TRUE(Form1->Visible());
        EXPECT_EQ(readValue(names::flagSection, names::flag), QStringLiteral("1"));
        Form1->TrayMessage(sys::TrayIcon::LeftDown);
        EXPECT_FALSE(Form1->Visible());
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        stop();
        messages.clear();
        // Compared after stop(), so that anything written while the program ends would be noticed
        // too.
        EXPECT_EQ(storefiles::fingerprint(watched), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, UnusableStore, ::testing::ValuesIn(storefiles::unusablePaths()), storefiles::rowName);

// Another program holds the store's lock past the program's wait: a paint and a tray click fail
// with the store's error and leave the panel as it was, so that the flag still says what shows.
TEST_F(Startup, AStoreLockedPastTheWaitLeavesThePanelAsItWas)
{
    // Both states are tried, since a handler that always hid or always showed the panel on failure
    // would pass one of them.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        writeValue(names::flagSection, names::flag, shown ? QStringLiteral("1") : QStringLiteral("0"));
        // The panel is shown first so that the paint has something to hide when the flag is "0".
        Form1->Show();
        Form1->FormPaint(Form1);
        ASSERT_EQ(Form1->Visible(), shown);
        // Drops earlier errors, so that the counts below cover only the time under the lock.
        errors.clear();
        {
            // The lock lasts until the end of this block; the reads after it need the store free
            // again.
            storefiles::LockHolder lock(sandbox.storeFile());
            ASSERT_TRUE(lock.held());
            // Goes through the dispatch point, which turns a handler's failure into an entry in
            // errors instead of letting it escape into the test.
            ui::dispatch([] { Form1->FormPaint(Form1); });
            ui::dispatch([] { Form1->TrayMessage(sys::TrayIcon::LeftDown); });
            EXPECT_EQ(Form1->Visible(), shown);
        }
        // Both handlers fail; a real paint that came in while the lock was taken fails alike.
        EXPECT_GE(errors.size(), 2);
        // Every error must be the failed read of the flag: the click stops there too, before it
        // can write a new value.
        EXPECT_EQ(errors.count(QStringLiteral("Failed to get data for 'main'")), errors.size()) << errors.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(readValue(names::flagSection, names::flag), shown ? QStringLiteral("1") : QStringLiteral("0"));
        Form1->FormPaint(Form1);
        EXPECT_EQ(Form1->Visible(), shown);
    }
}

using UserBox = VornApp;

TEST_F(UserBox, HidingTheSettingsWindowPutsTheNameOnThePanelShownOrHidden)
{
    EXPECT_EQ(Form2->userName, QStringLiteral("Тирвол"));
    Form2->Show();
    Form2->Edit1->setText(QStringLiteral("Петя"));
    EXPECT_EQ(Form1->Label2->Caption(), QString());  // typing alone changes nothing on the panel
    // The box decides whether the label shows, and the edit supplies its text. Both reach the
    // panel only when the window is hidden.
    Form2->CheckBox2->setChecked(true);
    Form2->Hide();
    EXPECT_TRUE(Form1->Label2->Visible());
    EXPECT_EQ(Form1->Label2->Caption(), QStringLiteral("Петя"));
    // The name typed goes to the label alone; userName keeps the value it had at the start.
    EXPECT_EQ(Form2->userName, QStringLiteral("Тирвол"));

    Form2->Show();
    Form2->CheckBox2->setChecked(false);
    Form2->Edit1->setText(QStringLiteral("Коля"));
    // Close() must hand the values over just as Hide() did, and the caption is renewed even though
    // the label is now hidden.
    Form2->Close();
    EXPECT_FALSE(Form1->Label2->Visible());
    EXPECT_EQ(Form1->Label2->Caption(), QStringLiteral("Коля"));
}

} // namespace
