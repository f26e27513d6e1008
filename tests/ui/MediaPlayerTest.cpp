/*
 * Runs a TMediaPlayer on GStreamer with generated files and checks the mode after each operation,
 * the errors raised and whether sound came out. The fixture sends audio to a file in its sandbox,
 * so a test tells playing from silence by what reached that file. An exception is reduced to a
 * domain and a code, which lets GStreamer's errors and the player's own be compared in one way.
 * Open() has to succeed before the other operations: without a device they raise mciNotOpen. The
 * FIFO tests provoke an open that cannot finish by itself.
 */
#include "MediaFiles.h"
#include "Sandbox.h"
#include "Wait.h"

#include "system/MediaDevice.h"
#include "ui/MediaPlayer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using ui::EMCIDeviceError;
using ui::TMediaPlayer;
using ui::TMPModes;

namespace {

struct ErrorKind {
    QString domain;
    int code;
};

// GLib hands out quark numbers at run time, so the domain is kept as its text, which stays the
// same between processes.
ErrorKind gstError(GQuark domain, int code) { return {QString::fromUtf8(g_quark_to_string(domain)), code}; }
ErrorKind ownError(int code) { return {ui::mciErrorDomain, code}; }

// The error an operation raised, or an empty domain when it raised none.
template <class Op>
ErrorKind raised(Op op)
{
    // Only EMCIDeviceError is turned into a value; another exception passes through and fails the
    // test.
    try {
        op();
    } catch (const EMCIDeviceError& e) {
        return {e.Domain(), e.Code()};
    }
    return {QString(), 0};
}

void PrintTo(const ErrorKind& k, std::ostream* os) { *os << k.domain.toStdString() << '/' << k.code; }
bool operator==(const ErrorKind& a, const ErrorKind& b) { return a.domain == b.domain && a.code == b.code; }

class MediaPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before each test; GStreamer ignores repeated initialisation.
        gst_init(nullptr, nullptr);
        sink = sandbox.path(QStringLiteral("sound.raw"));
        sandbox.setEnv("VORN_AUDIO_SINK", media::fileSink(sink));
        // With sync=true the fakesink discards frames at the pace of the clock, so video lasts its
        // real time instead of rushing to the end.
        sandbox.setEnv("VORN_VIDEO_SINK", QStringLiteral("fakesink sync=true"));
    }

    QString made(const QString& name, double seconds = 1.0)
    {
        const QString path = sandbox.path(name);
        const QString failure = media::make(path, seconds);
        // A fatal assertion cannot be used in a function that returns a value, so after a failed
        // make the test is marked as failed but carries on with the path.
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return path;
    }

    bool soundFlows() { return media::flows(sink); }

    Sandbox sandbox;
    QString sink;
};

struct OpenCase {
    const char* name;
    // This and the expected error are functions, not values, because the table is built before a
    // test has its sandbox or has called gst_init.
    QString (*file)(Sandbox&);
    ErrorKind (*expected)();
};

const OpenCase openCases[] = {
    {"MissingFile", [](Sandbox& s) { return s.path(QStringLiteral("nowhere.wav")); },
     [] { return gstError(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND); }},
    {"TextNamedMp3", [](Sandbox& s) { return s.writeFile(QStringLiteral("notes.mp3"), QByteArray("just some text\n").repeated(40)); },
     [] { return gstError(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE); }},
    {"EmptyFile", [](Sandbox& s) { return s.writeFile(QStringLiteral("empty.wav"), QByteArray()); },
     [] { return gstError(GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND); }},
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class MediaPlayerOpen : public MediaPlayer, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(MediaPlayerOpen, FailsWithTheMediaSystemsErrorAndLeavesNoDeviceOpen)
{
    TMediaPlayer player;
    player.setFileName(made(QStringLiteral("good.wav")));
    player.Open();
    ASSERT_EQ(player.Mode(), TMPModes::mpStopped);

    // A good file is already open here. The failed Open() must drop that device too, so Play()
    // raises mciNotOpen instead of sounding the old file.
    player.setFileName(GetParam().file(sandbox));
    EXPECT_EQ(raised([&] { player.Open(); }), GetParam().expected());
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
    EXPECT_EQ(raised([&] { player.Play(); }), ownError(ui::mciNotOpen));
}

INSTANTIATE_TEST_SUITE_P(Files, MediaPlayerOpen, ::testing::ValuesIn(openCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaPlayer, TheErrorTextIsTheMediaSystemsOwn)
{
    TMediaPlayer player;
    player.setFileName(sandbox.path(QStringLiteral("nowhere.wav")));
    try {
        player.Open();
        FAIL() << "opened a missing file";
    } catch (const EMCIDeviceError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
}

// Every kind the player's dialog offers plays to its end.
class MediaPlayerKinds : public MediaPlayer, public ::testing::WithParamInterface<const char*> {};

TEST_P(MediaPlayerKinds, PlaysToItsEndAndStandsStopped)
{
    TMediaPlayer player;
    // The kind serves as the file name's extension, and made() gives the tone its default length
    // of one second, well inside the ten-second wait below.
    player.setFileName(made(QStringLiteral("tone.") + QLatin1String(GetParam())));
    player.Open();
    player.Play();
    EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
    EXPECT_TRUE(soundFlows());
    EXPECT_TRUE(waitFor([&] { return player.Mode() == TMPModes::mpStopped; }, 10000));
    // Standing at its end: pausing does nothing, and the device stays open.
    player.Pause();
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MediaPlayerKinds, ::testing::ValuesIn(media::kinds),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(MediaPlayer, PlaysAFileWhoseNameHasCyrillicSpacesAndAHash)
{
    QDir().mkpath(sandbox.path(QStringLiteral("Музыка и песни")));
    TMediaPlayer player;
    // In a URI an unescaped # starts the fragment, so this name would be cut off before "1.ogg" if
    // it were pasted in as it is. The folder must exist before the file is made.
    player.setFileName(made(QStringLiteral("Музыка и песни/песня #1.ogg")));
    player.Open();
    player.Play();
    EXPECT_TRUE(soundFlows());
}

TEST_F(MediaPlayer, PausePauseStopPause)
{
    TMediaPlayer player;
    // Five seconds leave room for the steps below, so that mpStopped comes from Stop() and not
    // from reaching the end.
    player.setFileName(made(QStringLiteral("tone.ogg"), 5.0));
    player.Open();
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    player.Play();
    ASSERT_TRUE(soundFlows());

    struct Step {
        void (TMediaPlayer::*op)();
        TMPModes after;
    };
    // Pause toggles: from playing it pauses, from paused it resumes, and once stopped it changes
    // nothing. The order matters, since each step starts from the mode the previous one left.
    const Step steps[] = {
        {&TMediaPlayer::Pause, TMPModes::mpPaused},
        {&TMediaPlayer::Pause, TMPModes::mpPlaying},
        {&TMediaPlayer::Stop, TMPModes::mpStopped},
        {&TMediaPlayer::Pause, TMPModes::mpStopped},
    };
    for (const Step& s : steps) {
        (player.*s.op)();
        EXPECT_EQ(player.Mode(), s.after);
    }
    // Play goes on from where it stopped.
    player.Play();
    EXPECT_TRUE(soundFlows());
}

TEST_F(MediaPlayer, NextMovesToTheEndAndStandsStopped)
{
    TMediaPlayer player;
    player.setFileName(made(QStringLiteral("long.wav"), 30.0));
    player.Open();
    player.Play();
    ASSERT_TRUE(soundFlows());
    player.Next();
    // Checked without waiting, so Next() must have settled the mode by the time it returns.
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    player.Pause();
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    // Played from the end, the medium is over at once, long before its thirty seconds.
    player.Play();
    EXPECT_TRUE(waitFor([&] { return player.Mode() == TMPModes::mpStopped; }, 10000));
}

TEST_F(MediaPlayer, EveryOperationBeforeAnOpenNeedsADevice)
{
    TMediaPlayer player;
    for (auto op : {&TMediaPlayer::Play, &TMediaPlayer::Pause, &TMediaPlayer::Stop, &TMediaPlayer::Next}) {
        EXPECT_EQ(raised([&] { (player.*op)(); }), ownError(ui::mciNotOpen));
        EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
    }
    try {
        player.Play();
    } catch (const EMCIDeviceError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No MCI device open"));
    }
}

TEST_F(MediaPlayer, OpeningAnotherFileStopsTheFirst)
{
    TMediaPlayer player;
    player.setFileName(made(QStringLiteral("first.wav"), 30.0));
    player.Open();
    player.Play();
    ASSERT_TRUE(soundFlows());
    player.setFileName(made(QStringLiteral("second.wav")));
    player.Open();
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    // The mode alone would not show a first device left running behind the second; the count does.
    EXPECT_EQ(sys::MediaDevice::alive(), 1);
}

// A FIFO nobody writes to blocks the open inside the file system.
TEST_F(MediaPlayer, AnOpenThatNeverFinishesIsGivenUpAndNeverPlaysLater)
{
    const QString fifo = sandbox.path(QStringLiteral("stalled.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TMediaPlayer player;
    player.setFileName(fifo);
    EXPECT_EQ(raised([&] { player.Open(); }), ownError(ui::mciOpenTimedOut));
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
    EXPECT_EQ(raised([&] { player.Pause(); }), ownError(ui::mciNotOpen));

    // Writers come late with a good file: the given-up open ends without a sound. GStreamer
    // opens a FIFO twice (once to ask whether it can seek), so each waiting open gets a writer.
    QFile wav(made(QStringLiteral("late.wav"), 0.3));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    // On Linux a pipe holds 64 KiB by default, so one write of at most 32 KiB fits an empty pipe
    // without waiting for the reader.
    const QByteArray bytes = wav.read(32 * 1024);
    // A reader may close its end before the write. SIGPIPE would then kill the whole test program;
    // ignored, it leaves write() to fail with an error.
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    const auto feedWaitingReader = [&] {
        // With O_NONBLOCK, opening for writing fails at once when nobody has the FIFO open for
        // reading. A negative fd thus means that no open is waiting in this round, and the next
        // poll tries again.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, bytes.constData(), size_t(bytes.size()));
            ::close(fd);
        }
    };
    // Each poll feeds at most one reader, and the polling goes on until the abandoned device is
    // gone.
    EXPECT_TRUE(waitFor([&] {
        feedWaitingReader();
        return sys::MediaDevice::alive() == 0;
    }, 10000));
    std::signal(SIGPIPE, oldPipeHandler);
    EXPECT_EQ(media::flowed(sink), 0);

    // The player itself is as good as new.
    player.setFileName(made(QStringLiteral("next.wav")));
    player.Open();
    player.Play();
    EXPECT_TRUE(soundFlows());
}

TEST_F(MediaPlayer, AnOpenGivenUpOnNeverDelaysTheProgramsEnd)
{
    const QString fifo = sandbox.path(QStringLiteral("stalled.mp3"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess probe;
    // A separate process is needed because the matter under test is the program's exit while an
    // open is still stuck.
    probe.start(QStringLiteral(MEDIA_OPEN_PROBE), {fifo});
    ASSERT_TRUE(probe.waitForFinished(60000)) << "the program did not end";
    // A crash during shutdown would show here, even if the right error had already been printed.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), QByteArray(ui::mciErrorDomain.toUtf8() + '/' +
                                                                  QByteArray::number(ui::mciOpenTimedOut)));
}

} // namespace
