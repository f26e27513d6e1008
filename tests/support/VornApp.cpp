/*
 * Starts and stops the whole program inside the test process, with reporters that record its
 * message boxes or fail the test. The sandbox belongs to the fixture and outlives each run, so a
 * restart finds the store the previous run left.
 */
#include "VornApp.h"

#include "startup/Startup.h"
#include "store/StoreFile.h"

#include "ui/Dialogs.h"
#include "ui/Timer.h"
#include "ui/VirtualTime.h"

#include <QProcess>

void VornApp::SetUp() { start(); }

void VornApp::TearDown()
{
    // The program goes first, while the screen size it ran with is still in force.
    stop();
    ui::Screen->setSizeForTesting(QSize());
}

// The reporters and the dialog responder are set before Initialize and the startup steps, so
// whatever those report is caught too. The recorded lists are not cleared here: after a restart
// they still hold the earlier run's texts.
void VornApp::start(QSize screen)
{
    ui::Screen->setSizeForTesting(screen);
    app = std::make_unique<ui::TApplication>();
    app->setExeName(sandbox.exePath());
    app->setErrorReporter([this](const QString& text, const QString&) { errors << text; });
    app->setMessageReporter([this](const QString& text, const QString&) { messages << text; });
    ui::setMissedChangeReporter([](const QString& report) { ADD_FAILURE() << report.toStdString(); });
    // A dialog no test answers would wait for a user who never comes.
    app->setDialogResponder([](ui::TCommonDialog&) {
        ADD_FAILURE() << "a dialog opened that the test does not answer";
        return false;
    });
    app->Initialize();
    startup::tellAboutKeptStoreFiles();
    startup::openSettingsStore();
    startup::createWindows();
}

void VornApp::stop()
{
    app.reset();
    // These settings outlive the application object, so they are put back for the next run or
    // test.
    store::useMemoryStore(false);
    store::setBusyWait(store::kDefaultBusyWaitMs);
}

void VornApp::restart(QSize screen)
{
    stop();
    start(screen);
}

QString VornApp::readValue(const QString& section, const QString& name, const QString& def)
{
    // The flag's section hangs below the maker key, the others below the product key.
    if (section == store::names::flagSection)
        return store::MakerKey().ReadString(section, name, def);
    return store::ProductKey().ReadString(section, name, def);
}

// Must choose the key by the same rule as readValue, or a value written here would not be found
// there.
void VornApp::writeValue(const QString& section, const QString& name, const QString& value)
{
    if (section == store::names::flagSection)
        store::MakerKey().WriteString(section, name, value);
    else
        store::ProductKey().WriteString(section, name, value);
}

void VornApp::writeNumber(const QString& keyPath, const QString& name, int value)
{
    // Runs the built vorn-reg tool as a separate process, so the number arrives from outside the
    // program. A failed ASSERT leaves only this function; the calling test goes on, marked as
    // failed.
    QProcess reg;
    reg.start(QStringLiteral(VORN_BUILD_DIR "/vorn-reg"),
              {QStringLiteral("add"), keyPath, QStringLiteral("/v"), name, QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
               QStringLiteral("/d"), QString::number(value), QStringLiteral("/f")});
    ASSERT_TRUE(reg.waitForFinished(10000));
    ASSERT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().toStdString();
}
