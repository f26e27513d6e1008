#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

namespace fuzzing {

// A folder of the target's own for the files it writes (each input is written to a file), below
// $VORN_FUZZ_SCRATCH (run.sh's own folder, which goes even when a target crashes), else on
// /dev/shm where there is one; removed when the target ends.
inline const QString& scratchFolder()
{
    // Kept to the end of the process, for the clean-up at exit.
    static const QString* dir = [] {
        QByteArray base = qgetenv("VORN_FUZZ_SCRATCH");
        if (base.isEmpty())
            base = QDir(QStringLiteral("/dev/shm")).exists() ? QByteArray("/dev/shm") : qgetenv("TMPDIR");
        if (base.isEmpty())
            base = "/tmp";
        QByteArray templ = base + "/vorn-fuzz-XXXXXX";
        if (!mkdtemp(templ.data()))
            std::abort();
        std::atexit([] { QDir(scratchFolder()).removeRecursively(); });
        return new QString(QFile::decodeName(templ));
    }();
    return *dir;
}

} // namespace fuzzing
