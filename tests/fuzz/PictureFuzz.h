#pragma once

// One picture kind through TPicture::LoadFromFile, as a picture the settings name is loaded: the
// input is written to a file with the kind's extension in a folder of the target's own (on
// /dev/shm where there is one), so that the file reading is fuzzed with the decoding.

#include "ui/Exception.h"
#include "ui/Graphics.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace picturefuzz {

inline const QString& folder()
{
    // Kept to the end of the process, for the clean-up at exit.
    static const QString* dir = [] {
        QByteArray base = QDir(QStringLiteral("/dev/shm")).exists() ? QByteArray("/dev/shm") : qgetenv("TMPDIR");
        if (base.isEmpty())
            base = "/tmp";
        QByteArray templ = base + "/vorn-fuzz-XXXXXX";
        if (!mkdtemp(templ.data()))
            std::abort();
        std::atexit([] { QDir(folder()).removeRecursively(); });
        return new QString(QFile::decodeName(templ));
    }();
    return *dir;
}

inline int load(const uint8_t* data, size_t size, const char* extension)
{
    const QString file = folder() + QStringLiteral("/picture.") + QLatin1String(extension);
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        out.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    ui::TPicture picture;
    try {
        picture.LoadFromFile(file);
        // What the painter does with a loaded picture: it may save it again.
        picture.SaveToFile(folder() + QStringLiteral("/saved.bmp"));
    } catch (const ui::Exception&) {
        // The kind's own error: what every damaged file must give.
    }
    return 0;
}

} // namespace picturefuzz
