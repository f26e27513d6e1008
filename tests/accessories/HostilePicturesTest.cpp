#include "HostileFiles.h"
#include "VornApp.h"

#include "accessories/Unit3.h"
#include "accessories/Unit4.h"
#include "ui/Exception.h"

#include <QElapsedTimer>
#include <QFile>

namespace {

namespace names = store::names;

// Resident memory now and at its highest since the last reset, in KiB.
qint64 statusKib(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

class HostilePictures : public VornApp {};

// Every hostile file, as the games column's stored picture at start-up and loaded into the
// painter's picture: its kind's error, no hang (the decoder is killed after 3 s; the bound
// here only tells a hang from a slow machine), nothing lost, and no flood of memory.
TEST_F(HostilePictures, EachGivesItsKindsErrorInTheGamesCellAndThePainter)
{
    const QString folder = sandbox.appDir() + QStringLiteral("hostile");
    for (const hostile::File& file : hostile::files()) {
        SCOPED_TRACE(file.name);
        // Measured for each file: a build with AddressSanitizer holds freed memory back for a
        // while, so each new start of the program adds to what it keeps.
        const qint64 atRest = statusKib("VmRSS:");
        resetPeak();
        const QString path = hostile::make(file, folder);
        const QString error = QString::fromLatin1(file.error);
        writeValue(names::gamesSection, names::gamesPicture(0), QStringLiteral("hostile\\") + QString::fromLatin1(file.name));
        writeValue(names::gamesSection, names::gamesPictureSwitch(0), QStringLiteral("1"));
        errors.clear();
        QElapsedTimer t;
        t.start();
        restart();
        EXPECT_LT(t.elapsed(), 10000) << "start-up waited on the picture";
        EXPECT_EQ(errors, QStringList{error + QLatin1Char('.')});
        EXPECT_TRUE(Form4->img1->Picture()->Empty());

        const QImage painted = Form3->Image1->Picture()->image();
        QString said;
        t.restart();
        try {
            Form3->Image1->Picture()->LoadFromFile(path);
        } catch (const ui::Exception& e) {
            said = e.Message();
        }
        EXPECT_LT(t.elapsed(), 10000) << "the load waited on the picture";
        EXPECT_EQ(said, error);
        EXPECT_EQ(Form3->Image1->Picture()->image(), painted) << "the painter's picture was lost";
        EXPECT_LT(statusKib("VmHWM:") - atRest, 64 * 1024) << "memory grew past 64 MiB over its size at rest";
    }
}

} // namespace
