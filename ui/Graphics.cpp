#include "ui/Graphics.h"

#include "decoder/PictureLimits.h"
#include "ui/Exception.h"
#include "ui/Metafile.h"
#include "system/ErrorText.h"
#include "system/Outside.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {

namespace {

QString fullName(const QString& fileName) { return QFileInfo(fileName).absoluteFilePath(); }

// Reads a picture file whole. Only a regular file of at most the picture limits' size is read:
// a larger file, a device or a pipe is not a picture of its kind (`invalid`), and never grows
// the program without end.
QByteArray readFile(const QString& fileName, const QString& invalid)
{
    const auto fail = [&](int error) {
        return Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(fullName(fileName), sys::systemErrorText(error)));
    };
    // Not blocking: a named pipe without a writer opens at once instead of hanging.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > pictureLimits::maxFileBytes) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : 0;
        ::close(fd);
        if (error)
            throw fail(error);
        throw Exception(invalid);
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw fail(error);
        }
        if (n == 0)
            break;
        // A file that grows while it is read is bounded all the same.
        if (bytes.size() + n > pictureLimits::maxFileBytes) {
            ::close(fd);
            throw Exception(invalid);
        }
        bytes.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return bytes;
}

void writeFile(const QString& fileName, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw Exception(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fullName(fileName), sys::systemErrorText(errno)));
    }
    qsizetype done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? qsizetype(n) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        throw Exception(QStringLiteral("Stream write error"));
}

// Reads the content as the named format only: Qt would otherwise go by the content and take
// a PNG named .bmp. Qt's readers refuse to allocate more than a picture within the limits takes.
QImage decodeAs(const QByteArray& bytes, const char* format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(int(pictureLimits::maxPixels * 4 >> 20));
    return reader.read();
}

qint64 le32(const char* d) { return qFromLittleEndian<qint32>(d); }

// The size a bitmap's header gives, within the picture limits; a header too short to say is
// left to the reader.
bool bmpSizeAllowed(const QByteArray& bytes)
{
    if (bytes.size() < 26)
        return true;
    const char* d = bytes.constData();
    const quint32 headerSize = qFromLittleEndian<quint32>(d + 14);
    if (headerSize == 12)
        return pictureLimits::sizeAllowed(qFromLittleEndian<quint16>(d + 18), qFromLittleEndian<quint16>(d + 20));
    return headerSize < 40 || pictureLimits::sizeAllowed(le32(d + 18), std::abs(le32(d + 22)));
}

// Qt shows a bitmap whose pixel rows are cut short as far as they go; the platform takes it
// for a damaged file. Compressed bitmaps have no fixed size and are left to the reader. The
// sides are within the picture limits, so the sizes here cannot overflow.
bool bmpPixelsComplete(const QByteArray& bytes)
{
    if (bytes.size() < 30)
        return true;
    const char* d = bytes.constData();
    const quint32 offset = qFromLittleEndian<quint32>(d + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(d + 14);
    if (headerSize < 40 || bytes.size() < 34)
        return true;
    const qint64 width = le32(d + 18);
    const qint64 height = std::abs(le32(d + 22));
    if (!pictureLimits::sizeAllowed(width, height))
        return false;
    const qint64 bitsPerPixel = qFromLittleEndian<quint16>(d + 28);
    const quint32 compression = qFromLittleEndian<quint32>(d + 30);
    if (compression != 0 && compression != 3)  // only BI_RGB and BI_BITFIELDS are uncompressed
        return true;
    const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    return qint64(offset) + rowBytes * height <= bytes.size();
}

// Each image of an icon file within the picture limits: the directory's sides are a byte each,
// but Qt takes the sides of an image's own header where the directory gives none.
bool icoSizesAllowed(const QByteArray& bytes)
{
    if (bytes.size() < 6)
        return true;
    const char* d = bytes.constData();
    const qint64 size = bytes.size();
    const int count = qFromLittleEndian<quint16>(d + 4);
    for (int i = 0; i < count && 6 + 16 * qint64(i + 1) <= size; ++i) {
        const qint64 at = qFromLittleEndian<quint32>(d + 6 + 16 * i + 12);
        if (at + 24 <= size && bytes.mid(at, 8) == QByteArray("\x89PNG\r\n\x1a\n", 8)) {
            if (!pictureLimits::sizeAllowed(qFromBigEndian<quint32>(d + at + 16), qFromBigEndian<quint32>(d + at + 20)))
                return false;
        } else if (at + 12 <= size && qFromLittleEndian<quint32>(d + at) >= 40) {
            if (!pictureLimits::sizeAllowed(le32(d + at + 4), std::abs(le32(d + at + 8)) / 2))
                return false;
        }
    }
    return true;
}

QByteArray encodeBmp(const QImage& img)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "bmp").write(img);
    return bytes;
}

} // namespace

void TCanvas::MoveTo(int X, int Y)
{
    assign(this, m_penPos, QPoint(X, Y), "a pen's position");
}

void TCanvas::LineTo(int X, int Y)
{
    noteRead(this);
    std::vector<TCanvasFill> fills;
    int x = m_penPos.x();
    int y = m_penPos.y();
    const int dx = std::abs(X - x);
    const int dy = -std::abs(Y - y);
    const int sx = x < X ? 1 : -1;
    const int sy = y < Y ? 1 : -1;
    // Integer error stepping, where dy is negative and one pass may move along both axes. From (0,
    // 0) to (3, 1) err starts at 2 and the pixels are (0, 0), (1, 0) and (2, 1); the loop stops at
    // the end point before drawing it.
    int err = dx + dy;
    while (x != X || y != Y) {
        fills.push_back({QRect(x, y, 1, 1), m_pen.Color()});
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    if (m_penPos != QPoint(X, Y) || !fills.empty())
        noteChange(this, "a drawing");
    // The pen moves before the surface runs, so code called from there already sees the new
    // position.
    m_penPos = QPoint(X, Y);
    if (!fills.empty())
        m_surface(fills);
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2)
{
    // QRect's corners are inclusive, hence the - 1: Rectangle(10, 10, 4, 6) covers columns 4 to 9
    // and rows 6 to 9.
    const QRect area(QPoint(std::min(X1, X2), std::min(Y1, Y2)), QPoint(std::max(X1, X2) - 1, std::max(Y1, Y2) - 1));
    if (area.isEmpty())
        return;
    noteChange(this, "a drawing");
    const TColor pen = m_pen.Color();
    std::vector<TCanvasFill> fills;
    const QRect inside = area.adjusted(1, 1, -1, -1);
    if (!inside.isEmpty())
        fills.push_back({inside, m_brush.Color()});
    fills.push_back({QRect(area.left(), area.top(), area.width(), 1), pen});
    fills.push_back({QRect(area.left(), area.bottom(), area.width(), 1), pen});
    fills.push_back({QRect(area.left(), area.top(), 1, area.height()), pen});
    fills.push_back({QRect(area.right(), area.top(), 1, area.height()), pen});
    m_surface(fills);
}

TBitmap::TBitmap()
    : m_canvas([this](const std::vector<TCanvasFill>& fills) {
          if (m_image.isNull())
              return;
          noteChange(this, "a picture's pixels");
          {
              // The painter ends with this block, so OnChange runs with none active on the image.
              QPainter p(&m_image);
              for (const TCanvasFill& f : fills)
                  p.fillRect(f.rect, toQColor(f.color));
          }
          if (OnChange)
              OnChange();
      })
{
}

void TBitmap::SetSize(int width, int height)
{
    QImage img(qMax(0, width), qMax(0, height), QImage::Format_RGB32);
    img.fill(Qt::white);
    setImage(img);
}

void TBitmap::setImage(const QImage& img)
{
    noteChange(this, "a picture");
    m_image = img;
    if (OnChange)
        OnChange();
}

TPicture::TPicture()
{
    m_bitmap.OnChange = [this] { changed(); };
}

void TPicture::changed()
{
    if (OnChange)
        OnChange();
}

// Kind and bytes are set before setImage, because that calls OnChange at once and a handler must
// find all three matching.
void TPicture::take(const QImage& img, Kind kind, const QByteArray& bytes)
{
    m_kind = img.isNull() ? Kind::None : kind;
    m_bytes = bytes;
    m_bitmap.setImage(img);
}

void TPicture::setImage(const QImage& img) { take(img, Kind::Bitmap, {}); }

void TPicture::Assign(const TPicture& other)
{
    // Shared pixels compare at once, a button's 25 x 25 at the cost of a few hundred bytes:
    // cheap enough for a timer that puts the same picture on a button every 10 ms.
    if (m_kind == other.m_kind && image() == other.image() && m_bytes == other.m_bytes)
        return;
    // QImage and QByteArray share their data until one side is altered, so no pixels are copied
    // yet.
    take(other.image(), other.m_kind, other.m_bytes);
}

// Raises nothing when the resource cannot be read or decoded: the null image passes through the
// conversion and take makes the picture empty.
void TPicture::LoadFromResource(const QString& name)
{
    QFile file(name);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    // Read as the format the name gives: guessing from the content would load and ask every
    // image plugin Qt has (jpeg, gif, svg ...), each kept in memory for the rest of the run.
    const QByteArray format = QFileInfo(name).suffix().toLower().toLatin1();
    if (format == "ico")
        take(decodeAs(bytes, "ico").convertToFormat(QImage::Format_ARGB32), Kind::Icon, bytes);
    else
        take(decodeAs(bytes, format.constData()).convertToFormat(QImage::Format_RGB32), Kind::Bitmap, {});
}

void TPicture::LoadFromFile(const QString& fileName)
{
    sys::noteOutside();
    const QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
    const QString kind = ext.toLower();
    if (kind != QLatin1String("bmp") && kind != QLatin1String("ico") && kind != QLatin1String("wmf")
        && kind != QLatin1String("emf"))
        throw Exception(QStringLiteral("Unknown picture file extension (.%1)").arg(ext));

    const QString invalid = kind == QLatin1String("bmp")   ? QStringLiteral("Bitmap image is not valid")
                            : kind == QLatin1String("ico") ? QStringLiteral("Icon image is not valid")
                                                           : QStringLiteral("Metafile is not valid");
    const QByteArray bytes = readFile(fileName, invalid);
    if (kind == QLatin1String("bmp")) {
        const QImage img = bmpSizeAllowed(bytes) && bmpPixelsComplete(bytes) ? decodeAs(bytes, "bmp") : QImage();
        if (img.isNull())
            throw Exception(invalid);
        take(img.convertToFormat(QImage::Format_RGB32), Kind::Bitmap, {});
    } else if (kind == QLatin1String("ico")) {
        const QImage img = icoSizesAllowed(bytes) ? decodeAs(bytes, "ico") : QImage();
        if (img.isNull())
            throw Exception(invalid);
        take(img.convertToFormat(QImage::Format_ARGB32), Kind::Icon, bytes);
    } else {
        // Both extensions name the metafile kind; the decoder tells the two formats apart.
        const QImage img = metafileToImage(bytes);
        if (img.isNull())
            throw Exception(invalid);
        take(img, Kind::Metafile, bytes);
    }
}

void TPicture::SaveToFile(const QString& fileName) const
{
    sys::noteOutside();
    if (Empty())
        return;
    writeFile(fileName, m_kind == Kind::Bitmap ? encodeBmp(image()) : m_bytes);
}

// Asking for the bitmap of an icon or metafile discards its pixels and file bytes and calls
// OnChange; isBitmap tells the kind beforehand without that effect.
TBitmap* TPicture::Bitmap()
{
    if (m_kind != Kind::Bitmap) {
        m_kind = Kind::Bitmap;
        m_bytes.clear();
        m_bitmap.setImage(QImage());
    }
    return &m_bitmap;
}

} // namespace ui
