// Loads pictures of each kind through TPicture::LoadFromFile, as the games cell and the painter
// do, and beside each metafile load the same decoding in this process without the decoder
// program (metafile::prepare() once, metafile::decode() per load), then where the difference
// goes: the decoder's start, its set-up and confinement, decoding, rendering and the transfer of
// its pixels. Prints one line a figure, "NAME PART MILLISECONDS ms HOW"; asserts nothing.
//     metafile_load [loads] [file...]     (the project's test pictures, then the files named)
#include "Pictures.h"

#include "decoder/Confine.h"
#include "decoder/EmfPlayer.h"
#include "decoder/MetafileDecode.h"
#include "decoder/Picture.h"
#include "decoder/PictureLimits.h"
#include "decoder/WmfPlayer.h"
#include "ui/Application.h"
#include "ui/Exception.h"
#include "ui/Graphics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cairo.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void figure(const QString& name, const char* part, double ms, const QString& how)
{
    std::printf("%-22s %-18s %9.3f ms  %s\n", qPrintable(name), part, ms, qPrintable(how));
}

void missing(const QString& name, const char* part, const QString& why)
{
    std::printf("%-22s %-18s %9s     %s\n", qPrintable(name), part, "-", qPrintable(why));
}

// The median of `loads` runs of `step`, or nothing when one of them failed.
std::optional<double> timed(int loads, const std::function<bool()>& step)
{
    std::vector<double> ms;
    for (int i = 0; i < loads; ++i) {
        QElapsedTimer t;
        t.start();
        if (!step())
            return std::nullopt;
        ms.push_back(msSince(t));
    }
    return median(ms);
}

// The decoder started as the picture loader starts it (system/MetafileDecoder.cpp: its limits,
// an empty environment, nothing open but its standard streams), with `input` as its standard
// input; its exit status (-signal when a signal ended it), or 127 when it could not be started.
int runDecoder(const QByteArray& program, int input)
{
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    char* envp[] = {nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (dup2(input, 0) < 0 || null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(127);
        syscall(SYS_close_range, 3u, ~0u, 0u);
        if (!confine::limitResources(parent, false))
            _exit(127);
        execve(program.constData(), argv, envp);
        _exit(127);
    }
    if (pid < 0)
        return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// confine::lockDown in a child of this process, after set-up as in the decoder.
struct LockDown {
    double ms = -1;  // negative when it failed
    bool paths = false;
};

LockDown lockDownInChild(const std::vector<std::string>& folders)
{
    int answer[2];
    if (pipe(answer) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(answer[0]);
        // It says on standard error when the kernel has no Landlock: the figure says it once.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 2);
        LockDown got;
        QElapsedTimer t;
        t.start();
        const confine::Confinement held = confine::lockDown(folders);
        if (held) {
            got.ms = msSince(t);
            got.paths = held.paths;
        }
        (void)!write(answer[1], &got, sizeof got);
        _exit(0);
    }
    close(answer[1]);
    LockDown got;
    if (pid < 0 || read(answer[0], &got, sizeof got) != sizeof got)
        got = {};
    close(answer[0]);
    int status = 0;
    if (pid > 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    return got;
}

// The decoder's answer for a picture of this size through a pipe, written by another thread and
// read as the loader reads it (non-blocking, 64 KiB at a time, into one growing array), then the
// image's own copy of the pixels.
bool transfer(int width, int height)
{
    const std::vector<char> answer(pictureLimits::headerBytes + std::size_t(width) * std::size_t(height) * 4, '\x7f');
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return false;
    std::thread writer([&] {
        for (std::size_t done = 0; done < answer.size();) {
            const ssize_t n = write(p[1], answer.data() + done, answer.size() - done);
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                done += std::size_t(n);
        }
        close(p[1]);
    });
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    QByteArray read;
    for (;;) {
        pollfd fd{p[0], POLLIN, 0};
        if (poll(&fd, 1, 3000) <= 0)
            break;
        char buffer[65536];
        const ssize_t n = ::read(p[0], buffer, sizeof buffer);
        if (n > 0)
            read.append(buffer, n);
        else if (n == 0 || errno != EAGAIN)
            break;
    }
    writer.join();
    close(p[0]);
    if (read.size() != qsizetype(answer.size()))
        return false;
    const QByteArray pixels = read.mid(pictureLimits::headerBytes);
    const QImage shared(reinterpret_cast<const uchar*>(pixels.constData()), width, height, qsizetype(width) * 4,
                        QImage::Format_ARGB32_Premultiplied);
    return !shared.copy().isNull();
}

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;
using Context = std::unique_ptr<cairo_t, void (*)(cairo_t*)>;

// A Windows metafile's player draws as it reads, so the two are told apart here by playing onto
// a recording surface (the reading, and cairo's recording of the calls) and replaying that onto
// the picture (the drawing).
bool playRecorded(const std::uint8_t* data, std::size_t size, int width, int height, Surface* recording)
{
    const cairo_rectangle_t extents{0, 0, double(width), double(height)};
    Surface r(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents), cairo_surface_destroy);
    Context cr(cairo_create(r.get()), cairo_destroy);
    const bool played = metafile::isEnhanced(data, size) ? metafile::playEmf(data, size, cr.get(), width, height)
                                                         : metafile::playWmf(data, size, cr.get(), width, height);
    if (!played)
        return false;
    *recording = std::move(r);
    return true;
}

bool replay(cairo_surface_t* recording, int width, int height)
{
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
    Context cr(cairo_create(image.get()), cairo_destroy);
    cairo_set_source_surface(cr.get(), recording, 0, 0);
    cairo_paint(cr.get());
    cairo_surface_flush(image.get());
    return cairo_surface_status(image.get()) == CAIRO_STATUS_SUCCESS;
}

struct Decoder {
    QByteArray program;  // empty when there is none to run
    int emptyInput = -1; // /dev/null
};

QString ms(double v) { return QString::number(v, 'f', 3); }

void measureLoads(const QString& name, const QString& path, const QByteArray& bytes, int loads, const Decoder& decoder)
{
    const bool metafile = path.endsWith(QLatin1String(".wmf"), Qt::CaseInsensitive)
                          || path.endsWith(QLatin1String(".emf"), Qt::CaseInsensitive);
    // Each metafile load is followed by a run of the decoder on an empty input, so that what a
    // load costs beyond those runs is told by pairs taken at the same moment.
    const bool paired = metafile && !decoder.program.isEmpty();
    std::vector<double> load, beyondEmpty;
    double first = 0;
    QString failure;
    for (int i = 0; i <= loads && failure.isEmpty(); ++i) {
        ui::TPicture picture;
        QElapsedTimer t;
        t.start();
        try {
            picture.LoadFromFile(path);
        } catch (const ui::Exception& e) {
            failure = e.Message();
        }
        const double took = msSince(t);
        if (failure.isEmpty() && picture.Empty())
            failure = QStringLiteral("an empty picture");
        if (i == 0) {
            first = took;  // kept apart: the first of a kind also loads what the kind needs
            continue;
        }
        load.push_back(took);
        if (paired) {
            t.restart();
            if (runDecoder(decoder.program, decoder.emptyInput) == 1)
                beyondEmpty.push_back(took - msSince(t));
        }
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    const QString through = QStringLiteral("median of %1 through TPicture::LoadFromFile").arg(loads);
    if (!failure.isEmpty()) {
        missing(name, "load", QStringLiteral("not loaded: %1").arg(failure));
    } else {
        std::sort(load.begin(), load.end());
        figure(name, "load", median(load),
               QStringLiteral("%1 (first %2 ms, worst %3 ms)").arg(through, ms(first), ms(load.back())));
    }
    if (!metafile)
        return;

    metafile::Pixels pixels;
    const std::optional<double> inProcess = timed(loads, [&] {
        metafile::Pixels fresh;  // as in the decoder, each picture in memory of its own
        const bool decoded = metafile::decode(data, size, &fresh);
        pixels = std::move(fresh);
        return decoded;
    });
    if (!inProcess) {
        missing(name, "in-process", QStringLiteral("metafile::decode gave no picture"));
        return;
    }
    figure(name, "in-process", *inProcess,
           QStringLiteral("median of %1 metafile::decode in this process, unconfined, %2 x %3 pixels")
               .arg(loads).arg(pixels.width).arg(pixels.height));
    if (failure.isEmpty()) {
        const double over = median(load) - *inProcess;
        figure(name, "over", over,
               QStringLiteral("load minus in-process; target at most +25 ms: %1")
                   .arg(over <= 25 ? QStringLiteral("met") : QStringLiteral("missed by %1 ms").arg(ms(over - 25))));
    }

    std::optional<double> decoding, rendering;
    {
        const bool enhanced = metafile::isEnhanced(data, size);
        int width = 0, height = 0;
        if (enhanced)
            metafile::emfPictureSize(data, size, &width, &height);
        else
            metafile::wmfPictureSize(data, size, &width, &height);
        Surface recording(nullptr, cairo_surface_destroy);
        decoding = timed(loads, [&] { return playRecorded(data, size, width, height, &recording); });
        if (decoding) {
            figure(name, "decoding", *decoding,
                   QStringLiteral("in process only: the %1 player onto a cairo recording surface (reading, the calls)")
                       .arg(enhanced ? QStringLiteral("EMF") : QStringLiteral("WMF")));
            rendering = timed(loads, [&] { return replay(recording.get(), width, height); });
            if (rendering)
                figure(name, "rendering", *rendering,
                       QStringLiteral("in process only: that recording replayed onto the %1 x %2 picture (the drawing)")
                           .arg(width).arg(height));
        }
    }
    if (!decoding)
        missing(name, "decoding", QStringLiteral("not measured: the decoding step gave nothing"));

    const std::optional<double> moved = timed(loads, [&] { return transfer(pixels.width, pixels.height); });
    if (moved)
        figure(name, "transfer", *moved,
               QStringLiteral("measured in process: %1 bytes through a pipe from a thread, read as the loader reads, "
                              "and the QImage copy")
                   .arg(pictureLimits::headerBytes + qint64(pixels.width) * pixels.height * 4));
    if (failure.isEmpty() && beyondEmpty.size() == load.size() && moved)
        figure(name, "rest", median(beyondEmpty) - *inProcess - *moved,
               QStringLiteral("derived: load minus a run on an empty input just after it, minus in-process and "
                              "transfer: the file's reading, the pipes, the wait, what the estimates leave out"));
}

} // namespace

int main(int argc, char** argv)
{
    const int loads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    QStringList realFiles;
    for (int i = 2; i < argc; ++i)
        realFiles << QFile::decodeName(argv[i]);

    // Set up in this process before Qt is: Qt's font database starts fontconfig as well, and the
    // decoder has nothing before its own set-up.
    QElapsedTimer setUpTime;
    setUpTime.start();
    const std::vector<std::string> folders = metafile::prepare();
    const double setUp = msSince(setUpTime);

    QApplication qtApp(argc, argv);
    ui::TApplication app;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::printf("metafile_load: no temporary folder\n");
        return 1;
    }

    Decoder decoder;
    const QString decoderName = QStringLiteral("decoder");
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationDirPath()) + "/vorn-metafile-decoder";
    decoder.emptyInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!QFileInfo(QFile::decodeName(program)).isExecutable()) {
        missing(decoderName, "start", QStringLiteral("no decoder at %1").arg(QFile::decodeName(program)));
    } else {
        decoder.program = program;
        // A folder as its input: the decoder's first read fails, and it ends before its set-up.
        const int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int status = 0;
        const auto start = timed(loads, [&] { return (status = runDecoder(program, folder)) == 1; });
        if (start) {
            figure(decoderName, "start", *start,
                   QStringLiteral("measured: the decoder on a folder as its input, which ends at its first read "
                                  "(fork+exec to its main, and its exit)"));
        } else {
            missing(decoderName, "start", QStringLiteral("the decoder on a folder ended with %1, not 1").arg(status));
        }
        // The same for a program of the C library alone: what is left of the start is the
        // decoder's own libraries (mapping, relocation, their constructors).
        const auto base = timed(loads, [&] { return runDecoder("/bin/true", folder) == 0; });
        close(folder);
        if (base)
            figure(decoderName, "start-base", *base,
                   QStringLiteral("measured: /bin/true started the same way: a process with the C library alone"));
        const auto empty = timed(loads, [&] { return (status = runDecoder(program, decoder.emptyInput)) == 1; });
        if (empty) {
            figure(decoderName, "empty", *empty,
                   QStringLiteral("measured: the decoder on an empty input (start, set-up, confinement, exit 1)"));
            if (start)
                figure(decoderName, "set-up+confinement", *empty - *start,
                       QStringLiteral("measured: empty minus start, in the decoder as a load runs it"));
        } else {
            missing(decoderName, "empty",
                    QStringLiteral("the decoder on an empty input ended with %1, not 1%2")
                        .arg(status)
                        .arg(status == 2 ? QStringLiteral(" (it could not confine itself)") : QString()));
        }
    }
    figure(decoderName, "set-up", setUp,
           QStringLiteral("in process only: metafile::prepare() once, first in this process (%1 folders)").arg(folders.size()));
    std::vector<double> lockDowns;
    bool paths = true;
    for (int i = 0; i < loads; ++i) {
        const LockDown got = lockDownInChild(folders);
        if (got.ms >= 0)
            lockDowns.push_back(got.ms);
        paths = paths && got.paths;
    }
    if (lockDowns.size() == std::size_t(loads)) {
        figure(decoderName, "confinement", median(lockDowns),
               QStringLiteral("measured in a child of this process: confine::lockDown after set-up, median of %1 (%2)")
                   .arg(loads)
                   .arg(paths ? QStringLiteral("the call filter and Landlock") : QStringLiteral("the call filter only: no Landlock")));
    } else {
        missing(decoderName, "confinement", QStringLiteral("confine::lockDown failed in a child of this process"));
    }

    struct File {
        QString name;
        QByteArray bytes;
    };
    std::vector<File> files = {
        {QStringLiteral("picture.bmp"), pictures::bmp()},
        {QStringLiteral("picture.ico"), pictures::ico()},
        {QStringLiteral("picture.wmf"), pictures::wmf()},
        {QStringLiteral("picture.emf"), pictures::emf()},
    };
    for (const QString& path : realFiles) {
        QFile in(path);
        if (in.size() > pictureLimits::maxFileBytes)
            missing(QFileInfo(path).fileName(), "load", QStringLiteral("larger than a picture may be"));
        else if (!in.open(QIODevice::ReadOnly))
            missing(QFileInfo(path).fileName(), "load", QStringLiteral("cannot be read: %1").arg(in.errorString()));
        else
            files.push_back({QFileInfo(path).fileName(), in.readAll()});
    }
    for (const File& f : files) {
        // Each under a name of its own in the temporary folder, with the kind's extension.
        const QString path = dir.filePath(QString::number(&f - files.data()) + QLatin1Char('-') + f.name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(f.bytes) != f.bytes.size()) {
            missing(f.name, "load", QStringLiteral("cannot be written to %1").arg(path));
            continue;
        }
        out.close();
        measureLoads(f.name, path, f.bytes, loads, decoder);
    }
    return 0;
}
