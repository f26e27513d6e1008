#pragma once

// One picture kind through TPicture::LoadFromFile, as a picture the settings name is loaded: the
// input is written to a file with the kind's extension, so that the file reading is fuzzed with
// the decoding.

#include "FuzzFolder.h"
#include "ui/Exception.h"
#include "ui/Graphics.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace picturefuzz {

inline int load(const uint8_t* data, size_t size, const char* extension)
{
    const QString file = fuzzing::scratchFolder() + QStringLiteral("/picture.") + QLatin1String(extension);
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
        picture.SaveToFile(fuzzing::scratchFolder() + QStringLiteral("/saved.bmp"));
    } catch (const ui::Exception&) {
        // The kind's own error: what every damaged file must give.
    }
    return 0;
}

} // namespace picturefuzz
