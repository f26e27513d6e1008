/*
 * Checks the interpreter of MCI command strings that open and close the CD tray. A command goes
 * into sys::mciSendString, which acts on a drive object, and both the returned bool and the calls
 * the drive saw are compared. Two tests use a recording drive; the last uses sys::LinuxCdDrive,
 * first on device paths that hold no CD drive and then on the default ones.
 */
#include "system/CdDrive.h"
#include "system/Mci.h"

#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// There is no CD drive on the machines the tests run on, so the interpreter drives a recorder.
class RecordingDrive : public sys::CdDrive {
public:
    bool eject() override
    {
        calls << QStringLiteral("eject");
        return works;
    }
    bool closeTray() override
    {
        calls << QStringLiteral("close");
        return works;
    }

    QStringList calls;
    // The answer both methods give. The call is recorded before it is returned, so a refused
    // attempt still shows in calls.
    bool works = true;
};

TEST(Mci, CommandStringsMoveTheTray)
{
    struct Case {
        const char* command;
        const char* call; // nullptr: the drive is not touched
    };
    // Letter case and extra blanks do not matter, but the words must match whole and in number:
    // "closed" is taken and "close" is not, "wait" may not be missing or be followed by another
    // word, and a tab does not separate words.
    const Case cases[] = {
        {"Set cdaudio door open wait", "eject"},
        {"Set cdaudio door closed wait", "close"},
        {"SET CDAUDIO DOOR OPEN WAIT", "eject"},
        {"set CdAudio Door Closed Wait", "close"},
        {"  Set   cdaudio door open  wait ", "eject"},
        {"", nullptr},
        {"Set cdaudio door close wait", nullptr},
        {"Set cdaudio door opened wait", nullptr},
        {"Set cdaudio door open", nullptr},
        {"Set cdaudio door open wait now", nullptr},
        {"Set waveaudio door open wait", nullptr},
        {"Setcdaudio door open wait", nullptr},
        {"play cdaudio wait", nullptr},
        {"Set cdaudio door\topen wait", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RecordingDrive drive;
        EXPECT_EQ(sys::mciSendString(QString::fromLatin1(c.command), drive), c.call != nullptr);
        EXPECT_EQ(drive.calls, c.call ? QStringList{QString::fromLatin1(c.call)} : QStringList{});
    }
}

TEST(Mci, DriveThatRefusesIsNoError)
{
    RecordingDrive drive;
    drive.works = false;
    EXPECT_FALSE(sys::mciSendString(QStringLiteral("Set cdaudio door open wait"), drive));
    EXPECT_FALSE(sys::mciSendString(QStringLiteral("Set cdaudio door closed wait"), drive));
    // One call for each command, in order: a refusal is passed on as false and not tried again.
    EXPECT_EQ(drive.calls, (QStringList{QStringLiteral("eject"), QStringLiteral("close")}));
}

TEST(Mci, NoDriveDoesNothing)
{
    // The real drive: nothing at the device paths, and a device that is not a CD drive.
    for (const QStringList& devices : {QStringList{QStringLiteral("/nonexistent/cdrom")}, QStringList{QStringLiteral("/dev/null")}, QStringList{}}) {
        SCOPED_TRACE(devices.join(QLatin1Char(',')).toStdString());
        sys::LinuxCdDrive drive(devices);
        EXPECT_FALSE(drive.eject());
        EXPECT_FALSE(drive.closeTray());
        EXPECT_FALSE(sys::mciSendString(QStringLiteral("Set cdaudio door open wait"), drive));
    }

    // The calls below use the default drive and could move a real tray, so this check has to come
    // before them.
    if (QFileInfo::exists(QStringLiteral("/dev/cdrom")) || QFileInfo::exists(QStringLiteral("/dev/sr0")))
        GTEST_SKIP() << "this machine has a CD drive; a test does not move its tray";
    EXPECT_FALSE(sys::LinuxCdDrive().eject());
    EXPECT_FALSE(sys::mciSendString(QStringLiteral("Set cdaudio door open wait")));
    EXPECT_FALSE(sys::mciSendString(QStringLiteral("Set cdaudio door closed wait")));
}

} // namespace
