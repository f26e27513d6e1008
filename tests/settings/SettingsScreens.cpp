#include "VornApp.h"

#include "panel/Unit1.h"
#include "settings/Unit2.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

using SettingsScreens = VornApp;

// Not a CTest case: a tool for looking at the window on a real X server. It saves each tab of
// the settings window, and the screen around it, as PNG files in $VORN_SCREENSHOT_DIR.
TEST_F(SettingsScreens, SavesEveryTab)
{
    const QString dir = qEnvironmentVariable("VORN_SCREENSHOT_DIR");
    if (dir.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs VORN_SCREENSHOT_DIR and the xcb platform";
    QDir().mkpath(dir);
    Form1->b2Click(Form1->b2);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < Form2->PageControl2->PageCount(); ++i) {
        Form2->PageControl2->setActivePageIndex(i);
        t.restart();
        while (t.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(Form2->widget()->grab().save(QStringLiteral("%1/tab%2.png").arg(dir).arg(i)));
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("%1/screen%2.png").arg(dir).arg(i)));
    }
}

} // namespace
