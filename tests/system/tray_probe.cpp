// A manual driver for the tray icon: shows it and prints each mouse message and each change of
// where the icon is, one line each, until killed.
#include "system/TrayIcon.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap picture(32, 32);
    picture.fill(Qt::red);
    const QIcon icon = argc > 1 ? QIcon(QString::fromLocal8Bit(argv[1])) : QIcon(picture);

    auto tray = sys::TrayIcon::create();
    tray->onMessage = [](int message) {
        std::printf("message %d\n", message);
        std::fflush(stdout);
    };
    tray->add(icon, QStringLiteral("Tarvek Olmund"));

    QString last;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* w = tray->widgetForTesting();
        const QString now = QStringLiteral("route %1 window 0x%2 %3x%4+%5+%6")
                                .arg(tray->route())
                                .arg(w ? qulonglong(w->winId()) : 0, 0, 16)
                                .arg(w ? w->width() : 0)
                                .arg(w ? w->height() : 0)
                                .arg(w ? w->x() : 0)
                                .arg(w ? w->y() : 0);
        if (now != last) {
            std::printf("%s\n", qPrintable(now));
            std::fflush(stdout);
            last = now;
        }
    });
    watch.start(50);
    return app.exec();
}
