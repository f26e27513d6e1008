#include "VornApp.h"

#include "panel/Unit1.h"
#include "settings/Unit2.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

using SettingsScreens = VornApp;

// The X server shows the window just as the window draws itself.
bool shownAsDrawn(QWidget* w)
{
    const QImage drawn = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return !drawn.isNull() && drawn == shown;
}

// Not a CTest case: a tool for looking at the window on a real X server. It saves each tab of
// the settings window, and the screen around it, as PNG files in $VORN_SCREENSHOT_DIR.
TEST_F(SettingsScreens, SavesEveryTab)
{
    const QString dir = qEnvironmentVariable("VORN_SCREENSHOT_DIR");
    if (dir.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs VORN_SCREENSHOT_DIR and the xcb platform";
    QDir().mkpath(dir);
    Form1->b2Click(Form1->b2);
    QWidget* window = Form2->widget();
    for (int i = 0; i < Form2->PageControl2->PageCount(); ++i) {
        Form2->PageControl2->setActivePageIndex(i);
        EXPECT_TRUE(waitFor([&] { return shownAsDrawn(window); }, 5000)) << "tab " << i << " never reached the screen";
        EXPECT_TRUE(Form2->widget()->grab().save(QStringLiteral("%1/tab%2.png").arg(dir).arg(i)));
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("%1/screen%2.png").arg(dir).arg(i)));
    }
}

} // namespace
