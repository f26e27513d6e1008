#pragma once

#include <QByteArray>
#include <QString>

namespace sys {

// Windows metafiles are converted to SVG by the decoder program vorn-metafile-decoder, which
// lies beside the program file and is never looked up along PATH: the libraries it runs were
// not written for hostile input. One run per file, with the limits of decoder/Confine.h, its own
// process group and no descriptors but its two pipes; it is killed, group and all, when it has
// not finished within its wall-clock time.
//
// The SVG document the decoder wrote, or empty when it failed in any way: it could not be
// started, crashed, hit a limit, ran out of time, or said the file is not valid.
QByteArray metafileToSvg(const QByteArray& bytes);

// Tests put a stand-in decoder in place of the one beside the program (an empty name puts the
// real one back). Only code in the process can ask this; nothing in the environment can.
void setMetafileDecoderForTests(const QString& programFile);

} // namespace sys
