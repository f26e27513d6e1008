// The denominator of the idle benchmark: a plain Qt window that does nothing, shown on the same
// desktop in the same run as Vorn.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("plain Qt window"));
    w.resize(250, 78);
    w.show();
    return app.exec();
}
