// The denominator of the idle benchmark: a plain Qt window that does nothing, shown on the same
// desktop in the same run as Vorn. It shows one line of text in Qt's default font: a window
// without any text never sets up Qt's fonts (the font database, a face loaded), which every
// window with a caption needs, and would leave that cost out of the denominator alone.
// With --no-text it shows none, for comparison.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("plain Qt window"));
    w.resize(250, 78);
    if (argc < 2 || std::strcmp(argv[1], "--no-text") != 0)
        (new QLabel(w.windowTitle(), &w))->move(8, 8);
    w.show();
    return app.exec();
}
