#pragma once

#include <QByteArray>
#include <QString>

namespace sys {

// Windows metafiles are turned into pixels by the decoder program vorn-metafile-decoder, which
// lies beside the program file and is never looked up along PATH: the libraries it runs were
// not written for hostile input. One run per file, with the limits of decoder/Confine.h, its own
// process group and no descriptors but its two pipes; it is killed, group and all, when it has
// not finished within its wall-clock time. Nothing it hands back is parsed: a size, checked
// against the picture limits, and exactly that many pixels.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    QByteArray pixels;  // premultiplied ARGB32 in native byte order, rows from the top, no padding
    int signal = 0;         // the signal that ended the decoder, if one did
    bool timedOut = false;  // whether it was stopped at the end of its time
    bool isNull() const { return pixels.isEmpty(); }
};

// The picture the decoder made, or a null one when it failed in any way: it could not be
// started, crashed, hit a limit, ran out of time, said the file is not valid, or answered with
// anything but a picture within the limits. A decoder ended by a signal or by the time limit is
// named in one line on standard error, so that a valid file that its confinement killed cannot
// pass for an invalid one.
DecodedPicture decodeMetafile(const QByteArray& bytes);

// Tests put a stand-in decoder in place of the one beside the program (an empty name puts the
// real one back). Only code in the process can ask this; nothing in the environment can.
void setMetafileDecoderForTests(const QString& programFile);

} // namespace sys
