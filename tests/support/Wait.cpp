#include "Wait.h"

#include <QEventLoop>
#include <QTimer>

bool waitFor(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    // The loop sleeps between looks rather than spinning, so that the program under test gets
    // the processor it would have.
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
