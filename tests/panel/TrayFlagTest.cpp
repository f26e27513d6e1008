/*
 * Calls the tray and paint handlers of the panel form directly and checks its visibility against
 * the stored flag, which a hide sets to "0" and a show to "1". The fixture supplies the running
 * program, a store and the errors list, and its restart creates the forms again over the same
 * stored values and program folder. The later tests damage, remove or block the tray icon file
 * before such a restart, because the icon is read while the form is created. They then check
 * properties that creation sets, to show that it ran on past the icon.
 */
#include "VornApp.h"

#include "panel/Unit1.h"
#include "system/TrayIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

namespace names = store::names;

using Tray = VornApp;
using sys::TrayIcon;

// Holds the root as well as the path, because writeNumber takes a whole key where readValue and
// writeValue take a section.
const QString productKey = QStringLiteral("HKCU\\") + names::productPath;

TEST_F(Tray, FirstRunOnACleanProfile)
{
    Form1->Show();
    Form1->FormPaint(Form1);  // no flag yet: the paint check reads "0" and hides the panel
    EXPECT_FALSE(Form1->Visible());
    // The paint check hid the panel without storing anything, so the click that follows still
    // meets an absent flag.
    EXPECT_EQ(readValue(names::flagSection, names::flag), QStringLiteral("<absent>"));

    Form1->TrayMessage(TrayIcon::LeftDown);  // the click reads "1": hides the hidden panel
    EXPECT_FALSE(Form1->Visible());
    EXPECT_EQ(readValue(names::flagSection, names::flag), QStringLiteral("0"));
    EXPECT_TRUE(Form1->Image2->Visible());

    Form1->TrayMessage(TrayIcon::LeftDown);  // shows, collapses, enters the intro at step 14
    EXPECT_TRUE(Form1->Visible());
    EXPECT_EQ(readValue(names::flagSection, names::flag), QStringLiteral("1"));
    EXPECT_FALSE(Form1->Image2->Visible());
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->introStep, 14);
    EXPECT_EQ(Form1->collapsed, 1);
    EXPECT_TRUE(Form1->svorot->Enabled());
    Form1->FormPaint(Form1);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_TRUE(errors.isEmpty());

    // After the intro has run, showing from the tray leaves the intro and the collapse alone.
    Form1->TrayMessage(TrayIcon::LeftDown);
    EXPECT_FALSE(Form1->Visible());
    // Moved off 14 while the panel is hidden, so that a show which entered the intro again would
    // put 14 back and be noticed.
    Form1->introStep = 15;
    Form1->TrayMessage(TrayIcon::LeftDown);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_EQ(Form1->introStep, 15);
    EXPECT_EQ(Form1->collapsed, 1);
}

TEST_F(Tray, HiddenWithUbratStaysHiddenAcrossARestartUntilReturned)
{
    Form1->Show();
    Form1->N13Click(Form1);
    EXPECT_FALSE(Form1->Visible());
    EXPECT_EQ(readValue(names::flagSection, names::flag), QStringLiteral("0"));
    // The stored "0" outlives the restart, so the first paint hides the panel that Show has just
    // brought up.
    restart();
    Form1->Show();
    Form1->FormPaint(Form1);
    EXPECT_FALSE(Form1->Visible());
    Form1->N14Click(Form1);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_EQ(readValue(names::flagSection, names::flag), QStringLiteral("1"));
    restart();
    Form1->Show();
    Form1->FormPaint(Form1);
    EXPECT_TRUE(Form1->Visible());
}

TEST_F(Tray, ANumberStoredUnderMainGivesTheStoreErrorInsteadOfToggling)
{
    // Same name as the flag but stored as a number, so reading it as text fails before either
    // handler can change the visibility.
    writeNumber(productKey, names::flag, 1);
    Form1->Show();
    ui::dispatch([] { Form1->FormPaint(Form1); });
    ui::dispatch([] { Form1->TrayMessage(TrayIcon::LeftDown); });
    EXPECT_TRUE(Form1->Visible());
    // One entry comes from the paint and one from the click, in that order.
    EXPECT_EQ(errors, QStringList({QStringLiteral("Invalid data type for 'main'"), QStringLiteral("Invalid data type for 'main'")}));
}

TEST_F(Tray, AFlagOtherThanZeroOrOneMakesTheClickDoNothingAndKeepsThePanel)
{
    // The flag is compared as exact text: " 1" and "01" would both count as 1 if they were
    // converted to numbers, yet neither hides the panel.
    for (const char* flag : {"yes", "", " 1", "01"}) {
        writeValue(names::flagSection, names::flag, QString::fromUtf8(flag));
        Form1->Show();
        Form1->TrayMessage(TrayIcon::LeftDown);
        Form1->FormPaint(Form1);
        EXPECT_TRUE(Form1->Visible()) << flag;
        EXPECT_EQ(readValue(names::flagSection, names::flag), QString::fromUtf8(flag));
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Tray, MiddleButtonMovesThePanelAndItsDoubleClickEndsTheProgram)
{
    Form1->setLeft(700);
    Form1->TrayMessage(TrayIcon::MiddleDown);
    EXPECT_EQ(Form1->Left(), 242);
    Form1->TrayMessage(TrayIcon::LeftDblClk);  // the second press of a double-click: nothing
    Form1->TrayMessage(TrayIcon::RightDblClk);
    EXPECT_FALSE(app->Terminated());
    Form1->TrayMessage(TrayIcon::MiddleDblClk);
    EXPECT_TRUE(app->Terminated());
}

QByteArray builtInIcon()
{
    QFile f(QStringLiteral(":/tray/Icon2.ico"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// with content they expect to find.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(Tray, AnIconFileThatIsMissingOrDoesNotLoadIsReplacedByTheBuiltInIcon)
{
    const QString icon = sandbox.appDir() + QStringLiteral("Icon2.ico");
    EXPECT_TRUE(QFile::exists(icon));  // the program folder comes with one
    // The present field is needed because the missing and the empty case both have empty content.
    // The one cut short keeps the first 40 bytes of a real icon, so it starts like a valid file
    // and ends too early.
    const struct {
        const char* name;
        bool present;
        QByteArray content;
    } cases[] = {
        {"missing", false, {}},
        {"not an icon", true, "not an icon"},
        {"empty", true, {}},
        {"cut short", true, builtInIcon().left(40)},
        {"a bitmap", true, QByteArray("BM") + QByteArray(60, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each restart leaves a good icon behind, so it is removed before the next case puts its
        // own content there.
        QFile::remove(icon);
        if (c.present)
            sandbox.writeFile(QStringLiteral("app/Icon2.ico"), c.content);
        errors.clear();
        restart();
        EXPECT_EQ(fileBytes(icon), builtInIcon());  // written as "Icon2.ico", the name loaded
        // Files in Qt resources are read-only and QFile::copy carries permissions over, so a plain
        // copy would fail here.
        EXPECT_TRUE(QFileInfo(icon).isWritable());
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(Form1->Top(), -108);  // the rest of the creation ran
        EXPECT_NE(Form1->trayIcon(), nullptr);
    }
}

TEST_F(Tray, AnIconFileThatCannotBeReplacedIsKeptAndTheBuiltInIconUsedWithoutAnError)
{
    // A name that is taken by a folder can neither be loaded nor written.
    const QString icon = sandbox.appDir() + QStringLiteral("Icon2.ico");
    // The file has to go first, since a folder cannot be made under a name that a file holds.
    QFile::remove(icon);
    QDir().mkpath(icon);
    restart();
    EXPECT_TRUE(QFileInfo(icon).isDir());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(Form1->Top(), -108);
    EXPECT_NE(Form1->trayIcon(), nullptr);
}

TEST_F(Tray, AReadOnlyProgramFolderKeepsItsDamagedIconFileWithoutAnError)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder; the folder that is a file covers this as root";
    const QString icon = sandbox.appDir() + QStringLiteral("Icon2.ico");
    QFile::remove(icon);
    sandbox.writeFile(QStringLiteral("app/Icon2.ico"), "not an icon");
    // Without write permission on the folder no entry can be created, removed or renamed in it.
    // The permissions of the icon file itself are not changed.
    QFile::setPermissions(sandbox.appDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    restart();
    EXPECT_EQ(fileBytes(icon), QByteArray("not an icon"));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(Form1->b1->Width(), 0);
}

TEST_F(Tray, AProgramFolderThatCannotBeWrittenUsesTheBuiltInIconWithoutAnError)
{
    QFile::remove(sandbox.appDir() + QStringLiteral("Icon2.ico"));
    // A folder that cannot hold files even for root: the program folder is a regular file's child.
    sandbox.writeFile(QStringLiteral("plainfile"), "x");
    // The start is written out here because the program path has to differ. The path and the error
    // reporter are set before the form is created, so creation already looks below the plain file
    // and its errors are collected.
    app.reset();
    ui::Screen->setSizeForTesting(QSize(1024, 768));
    app = std::make_unique<ui::TApplication>();
    app->setExeName(sandbox.path(QStringLiteral("plainfile/Vorn")));
    app->setErrorReporter([this](const QString& text, const QString&) { errors << text; });
    app->Initialize();
    Form1 = nullptr;
    app->CreateForm(Form1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(Form1->Top(), -108);
    EXPECT_EQ(Form1->b1->Width(), 0);
}

} // namespace
