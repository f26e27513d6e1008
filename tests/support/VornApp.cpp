#include "VornApp.h"

#include "Vorn.h"

#include <QProcess>
#include "store/RegIniFile.h"

void VornApp::SetUp() { start(); }

void VornApp::TearDown()
{
    stop();
    ui::Screen->setSizeForTesting(QSize());
}

void VornApp::start(QSize screen)
{
    ui::Screen->setSizeForTesting(screen);
    app = std::make_unique<ui::TApplication>();
    app->setExeName(sandbox.exePath());
    app->setErrorReporter([this](const QString& text, const QString&) { errors << text; });
    app->setMessageReporter([this](const QString& text, const QString&) { messages << text; });
    app->Initialize();
    tellAboutKeptStoreFiles();
    createWindows();
}

void VornApp::stop() { app.reset(); }

void VornApp::restart(QSize screen)
{
    stop();
    start(screen);
}

QString VornApp::readValue(const QString& section, const QString& name, const QString& def)
{
    store::TRegIniFile reg(QStringLiteral("Software"));
    reg.OpenKey(QStringLiteral("Tarvek Olmund"), true);
    if (section != QLatin1String("Vorn"))
        reg.OpenKey(QStringLiteral("Vorn"), true);
    return reg.ReadString(section, name, def);
}

void VornApp::writeValue(const QString& section, const QString& name, const QString& value)
{
    store::TRegIniFile reg(QStringLiteral("Software"));
    reg.OpenKey(QStringLiteral("Tarvek Olmund"), true);
    if (section != QLatin1String("Vorn"))
        reg.OpenKey(QStringLiteral("Vorn"), true);
    reg.WriteString(section, name, value);
}

void VornApp::writeNumber(const QString& keyPath, const QString& name, int value)
{
    QProcess reg;
    reg.start(QStringLiteral(VORN_BUILD_DIR "/vorn-reg"),
              {QStringLiteral("add"), keyPath, QStringLiteral("/v"), name, QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
               QStringLiteral("/d"), QString::number(value), QStringLiteral("/f")});
    ASSERT_TRUE(reg.waitForFinished(10000));
    ASSERT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().toStdString();
}
