// The denominator of the idle benchmark: a plain Qt window that does nothing, shown on the same
// desktop in the same run as Vorn. It shows one line of text in Qt's default font: a window
// without any text never sets up Qt's fonts (the font database, a face loaded), which every
// window with a caption needs, and would leave that cost out of the denominator alone.
// With --no-text it shows none, for comparison. With --tick its text changes once a second, so
// that its wake-ups less the timer's one are what one update of a window on the screen costs Qt.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("plain Qt window"));
    w.resize(250, 78);
    const bool tick = argc >= 2 && std::strcmp(argv[1], "--tick") == 0;
    if (tick)
        w.setWindowTitle(QStringLiteral("plain Qt window ticking"));
    QLabel* label = nullptr;
    if (argc < 2 || std::strcmp(argv[1], "--no-text") != 0) {
        label = new QLabel(w.windowTitle(), &w);
        label->move(8, 8);
    }
    QTimer timer;
    int n = 0;
    if (tick) {
        QObject::connect(&timer, &QTimer::timeout, label, [&] { label->setText(QString::number(++n % 100)); });
        timer.start(1000);
    }
    w.show();
    return app.exec();
}
