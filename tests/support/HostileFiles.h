#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Picture files as an attacker makes them: each once hung, crashed or flooded a decoder, or is
// a file that no picture reader may take whole. Made at test time from the test pictures.
namespace hostile {

enum class Make { Bytes, Fifo, CharDevice, Oversized };

struct File {
    const char* name;  // the file name, whose extension gives the kind
    Make make;
    QByteArray bytes;   // for Make::Bytes
    const char* error;  // the load's error text
};

std::vector<File> files();

// Makes the file in `folder` and returns its path.
QString make(const File& file, const QString& folder);

} // namespace hostile
