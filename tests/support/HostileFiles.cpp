#include "HostileFiles.h"

#include "Pictures.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace hostile {

namespace {

const char* const notBitmap = "Bitmap image is not valid";
const char* const notIcon = "Icon image is not valid";
const char* const notMetafile = "Metafile is not valid";

void put32(QByteArray& b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }

QByteArray u16(quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); }
QByteArray u32(quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }

// The header's description said to be 0 characters long, starting two bytes before the end:
// a reader that trusts it reads up to a null that is not there.
QByteArray emfDescriptionPastTheEnd()
{
    QByteArray b = pictures::emf();
    put32(b, 60, 0);
    put32(b, 64, quint32(b.size() - 2));
    b[b.size() - 2] = 'A';
    b[b.size() - 1] = 'A';
    return b;
}

QByteArray emfBounds(qint32 right, qint32 bottom)
{
    QByteArray b = pictures::emf();
    put32(b, 16, quint32(right));
    put32(b, 20, quint32(bottom));
    return b;
}

// A record whose size runs past the end of the file.
QByteArray emfRecordPastTheEnd()
{
    QByteArray b = pictures::emf();
    put32(b, 108 + 4, 4096);
    return b;
}

// The test picture with records put in before its end-of-file record, and its header made
// to allow them: room for four objects, and the longest record.
QByteArray wmfWith(const QByteArray& records, quint32 longest)
{
    QByteArray b = pictures::wmf();
    b.insert(b.size() - 6, records);
    put32(b, 22 + 6, qFromLittleEndian<quint32>(b.constData() + 22 + 6) + quint32(records.size() / 2));
    qToLittleEndian<quint16>(4, b.data() + 22 + 10);
    put32(b, 22 + 12, std::max(longest, qFromLittleEndian<quint32>(b.constData() + 22 + 12)));
    return b;
}

// A bitmap record (a pattern brush or a stretched DIB) whose bitmap's header says it is
// `headerSize` bytes long: libwmf reads such a header for ever.
QByteArray wmfDib(quint16 function, quint32 headerSize, quint16 bitsPerPixel = 8, quint32 height = 4)
{
    // Four pixels wide, in a header of the size said.
    QByteArray dib = u32(headerSize) + u32(4) + u32(height) + u16(1) + u16(bitsPerPixel) + QByteArray(24, '\0') + QByteArray(64, '\0');
    // A pattern brush: style, colour usage. A stretched DIB: raster operation, colour usage, the
    // source's height and width, its corner, the target's height and width, its corner.
    QByteArray params = function == 0x0142 ? u16(0) + u16(0)
                                           : u32(0x00CC0020) + u16(0) + u16(4) + u16(4) + u32(0) + u16(10) + u16(10) + u32(0);
    params += dib;
    const quint32 words = quint32(3 + params.size() / 2);
    QByteArray records = u32(words) + u16(function) + params;
    if (function == 0x0142)  // the brush is read when it is first used
        records += u32(4) + u16(0x012D) + u16(2) + u32(7) + u16(0x041B) + u16(10) + u16(20) + u16(0) + u16(0);
    return wmfWith(records, words);
}

// The stretched DIB of a header 1 byte long behind a pen record whose function is 0, which
// libwmf does not take for the end of the file.
QByteArray wmfEarlyFunction0()
{
    QByteArray b = wmfDib(0x0F43, 1);
    b[40 + 10 + 10 + 4] = 0;
    b[40 + 10 + 10 + 5] = 0;
    return b;
}

QByteArray wmfRecordPastTheEnd() { return wmfWith(u32(0x10000) + u16(0x0214) + u16(5) + u16(0), 0x10000); }

// A header that names a longest record of 1.46 billion words, for which libwmf asks room.
QByteArray wmfLongestRecordHuge()
{
    QByteArray b = pictures::wmf();
    put32(b, 22 + 12, 0x56ffff08);
    return b;
}

// A placeable header whose frame is 32,767 units at one unit an inch.
QByteArray wmfHugeFrame()
{
    QByteArray b = pictures::wmf();
    b[14] = 1;
    b[15] = 0;
    qToLittleEndian<qint16>(32767, b.data() + 10);
    qToLittleEndian<qint16>(32767, b.data() + 12);
    quint16 checksum = 0;
    for (int i = 0; i < 20; i += 2)
        checksum ^= qFromLittleEndian<quint16>(b.constData() + i);
    qToLittleEndian(checksum, b.data() + 20);
    return b;
}

QByteArray bmpHuge()
{
    QByteArray b = pictures::bmp();
    put32(b, 18, 0x7fffffff);
    put32(b, 22, 0x7fffffff);
    qToLittleEndian<quint16>(65535, b.data() + 28);
    return b;
}

// An icon whose one image leaves its sides to its own header, which says INT_MAX by INT_MAX.
QByteArray icoHuge()
{
    QByteArray b = pictures::ico();
    b[6] = 0;
    b[7] = 0;
    const quint32 at = qFromLittleEndian<quint32>(b.constData() + 6 + 12);
    put32(b, int(at) + 4, INT_MAX);
    put32(b, int(at) + 8, INT_MAX);
    return b;
}

} // namespace

std::vector<File> files()
{
    return {
        {"emf-description-past-the-end.emf", Make::Bytes, emfDescriptionPastTheEnd(), notMetafile},
        {"emf-20-by-30000000.emf", Make::Bytes, emfBounds(19, 30000000 - 1), notMetafile},
        {"emf-width-int-max.emf", Make::Bytes, emfBounds(INT_MAX, 9), notMetafile},
        {"emf-record-past-the-end.emf", Make::Bytes, emfRecordPastTheEnd(), notMetafile},
        {"wmf-pattern-brush-dib-header-0.wmf", Make::Bytes, wmfDib(0x0142, 0), notMetafile},
        {"wmf-pattern-brush-dib-header-1.wmf", Make::Bytes, wmfDib(0x0142, 1), notMetafile},
        {"wmf-stretch-dib-header-0.wmf", Make::Bytes, wmfDib(0x0F43, 0), notMetafile},
        {"wmf-stretch-dib-header-1.wmf", Make::Bytes, wmfDib(0x0F43, 1), notMetafile},
        {"wmf-pattern-brush-dib-65535-bits.wmf", Make::Bytes, wmfDib(0x0142, 40, 65535, 30000), notMetafile},
        {"wmf-stretch-dib-behind-function-0.wmf", Make::Bytes, wmfEarlyFunction0(), notMetafile},
        {"wmf-record-past-the-end.wmf", Make::Bytes, wmfRecordPastTheEnd(), notMetafile},
        {"wmf-longest-record-2-9-gb.wmf", Make::Bytes, wmfLongestRecordHuge(), notMetafile},
        {"wmf-32767-inches.wmf", Make::Bytes, wmfHugeFrame(), notMetafile},
        {"bmp-int-max-65535-bits.bmp", Make::Bytes, bmpHuge(), notBitmap},
        {"ico-int-max-in-its-header.ico", Make::Bytes, icoHuge(), notIcon},
        {"over-64-mib.bmp", Make::Oversized, {}, notBitmap},
        {"endless-device.wmf", Make::CharDevice, {}, notMetafile},
        {"pipe.ico", Make::Fifo, {}, notIcon},
    };
}

QString make(const File& file, const QString& folder)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QString::fromLatin1(file.name));
    QFile::remove(path);
    switch (file.make) {
    case Make::Bytes: {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(file.bytes);
        break;
    }
    case Make::Fifo:
        mkfifo(QFile::encodeName(path).constData(), 0600);
        break;
    case Make::CharDevice:
        QFile::link(QStringLiteral("/dev/zero"), path);
        break;
    case Make::Oversized: {
        // Sparse: one byte more than a picture file may have, with a bitmap's header in front.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(pictures::bmp());
            f.resize((qint64(64) << 20) + 1);
        }
        break;
    }
    }
    return path;
}

} // namespace hostile
