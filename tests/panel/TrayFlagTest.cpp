#include "VornApp.h"

#include "panel/Unit1.h"
#include "system/TrayIcon.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace {

namespace names = store::names;

using Tray = VornApp;
using sys::TrayIcon;

const QString productKey = QStringLiteral("HKCU\\") + names::productPath;

TEST_F(Tray, FirstRunOnACleanProfile)
{
    Form1->Show();
    Form1->FormPaint(Form1);  // no flag yet: the paint check reads "0" and hides the panel
    EXPECT_FALSE(Form1->Visible());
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
    writeNumber(productKey, names::flag, 1);
    Form1->Show();
    ui::dispatch([] { Form1->FormPaint(Form1); });
    ui::dispatch([] { Form1->TrayMessage(TrayIcon::LeftDown); });
    EXPECT_TRUE(Form1->Visible());
    EXPECT_EQ(errors, QStringList({QStringLiteral("Invalid data type for 'main'"), QStringLiteral("Invalid data type for 'main'")}));
}

TEST_F(Tray, AFlagOtherThanZeroOrOneMakesTheClickDoNothingAndKeepsThePanel)
{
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

TEST_F(Tray, AMissingIconFileIsWrittenFromTheBuiltInIcon)
{
    const QString icon = sandbox.appDir() + QStringLiteral("Icon2.ico");
    EXPECT_TRUE(QFile::exists(icon));  // the program folder comes with one
    QFile::remove(icon);
    restart();
    ASSERT_TRUE(QFile::exists(icon));
    EXPECT_FALSE(QImage(icon).isNull());
    EXPECT_TRUE(QFileInfo(icon).isWritable());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(Form1->Top(), -108);  // the rest of the creation ran
}

TEST_F(Tray, AnUnreadableIconFileIsLeftAloneAndTheBuiltInIconUsed)
{
    const QString icon = sandbox.appDir() + QStringLiteral("Icon2.ico");
    QFile::remove(icon);
    sandbox.writeFile(QStringLiteral("app/Icon2.ico"), "not an icon");
    restart();
    QFile f(icon);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("not an icon"));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(Form1->b1->Width(), 0);
}

TEST_F(Tray, AProgramFolderThatCannotBeWrittenUsesTheBuiltInIconWithoutAnError)
{
    QFile::remove(sandbox.appDir() + QStringLiteral("Icon2.ico"));
    // A folder that cannot hold files even for root: the program folder is a regular file's child.
    sandbox.writeFile(QStringLiteral("plainfile"), "x");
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
