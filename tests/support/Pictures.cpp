#include "Pictures.h"

#include <QBuffer>
#include <QDataStream>
#include <QImageWriter>

namespace pictures {

namespace {

constexpr int width = 20;
constexpr int height = 10;

QByteArray encoded(const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(format == QByteArray("ico") ? drawing().convertToFormat(QImage::Format_ARGB32) : drawing());
    return out;
}

quint32 colorRef(const QColor& c) { return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16); }

// Little-endian record writer.
struct Le {
    QByteArray bytes;
    QDataStream s{&bytes, QIODevice::WriteOnly};
    Le() { s.setByteOrder(QDataStream::LittleEndian); }
    Le& u16(quint16 v) { s << v; return *this; }
    Le& i16(qint16 v) { s << v; return *this; }
    Le& u32(quint32 v) { s << v; return *this; }
    Le& i32(qint32 v) { s << v; return *this; }
};

} // namespace

QImage drawing()
{
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixelColor(x, y, x < width / 2 ? left : right);
    return img;
}

QByteArray bmp() { return encoded("bmp"); }
QByteArray ico() { return encoded("ico"); }
QByteArray png() { return encoded("png"); }

// Records: size in 16-bit words, function number, parameters (coordinates in reverse).
// `body` is the drawing in a 20 x 10 window; the result is the placeable metafile.
static QByteArray wmfFile(Le& body)
{
    body.u32(3).u16(0x0000);  // EOF

    const quint32 words = quint32(9 + body.bytes.size() / 2);
    Le file;
    // Placeable header: 96 units per inch, so one unit is one pixel on a 96-dpi screen.
    file.u32(0x9AC6CDD7).u16(0).i16(0).i16(0).i16(width).i16(height).u16(96).u32(0);
    quint16 checksum = 0;
    for (int i = 0; i < 20; i += 2)
        checksum ^= quint16(quint8(file.bytes[i])) | quint16(quint8(file.bytes[i + 1]) << 8);
    file.u16(checksum);
    file.u16(1).u16(9).u16(0x0300).u32(words).u16(2).u32(8).u16(0);
    return file.bytes + body.bytes;
}

static void wmfWindow(Le& body)
{
    body.u32(5).u16(0x020B).i16(0).i16(0);            // SETWINDOWORG y, x
    body.u32(5).u16(0x020C).i16(height).i16(width);   // SETWINDOWEXT y, x
}

static void wmfPen(Le& body, quint16 style, qint16 penWidth, const QColor& c)
{
    body.u32(8).u16(0x02FA).u16(style).i16(penWidth).i16(0).u32(colorRef(c));  // CREATEPENINDIRECT
}

static void wmfBrush(Le& body, const QColor& c)
{
    body.u32(7).u16(0x02FC).u16(0 /* BS_SOLID */).u32(colorRef(c)).u16(0);  // CREATEBRUSHINDIRECT
}

static void wmfSelect(Le& body, quint16 index) { body.u32(4).u16(0x012D).u16(index); }
static void wmfDelete(Le& body, quint16 index) { body.u32(4).u16(0x01F0).u16(index); }

static QByteArray wmfDrawing(bool rightHalf)
{
    Le body;
    wmfWindow(body);
    wmfPen(body, 5 /* PS_NULL */, 0, Qt::black);
    wmfSelect(body, 0);
    wmfBrush(body, left);
    wmfSelect(body, 1);
    body.u32(7).u16(0x041B).i16(height + 1).i16(width / 2 + 1).i16(0).i16(0);  // RECTANGLE b, r, t, l
    if (rightHalf) {
        wmfDelete(body, 1);
        wmfBrush(body, right);
        wmfSelect(body, 1);
        body.u32(7).u16(0x041B).i16(height + 1).i16(width + 1).i16(0).i16(width / 2);
    }
    return wmfFile(body);
}

QByteArray wmfSwatch(const QColor& fill, const QColor& pen)
{
    Le body;
    wmfWindow(body);
    wmfPen(body, 5 /* PS_NULL */, 0, Qt::black);
    wmfSelect(body, 0);
    wmfBrush(body, fill);
    wmfSelect(body, 1);
    body.u32(7).u16(0x041B).i16(height + 1).i16(width + 1).i16(0).i16(0);  // RECTANGLE b, r, t, l
    wmfDelete(body, 0);
    wmfPen(body, 0 /* PS_SOLID */, 4, pen);
    wmfSelect(body, 0);
    body.u32(5).u16(0x0214).i16(5).i16(0);      // MOVETO y, x
    body.u32(5).u16(0x0213).i16(5).i16(width);  // LINETO y, x
    return wmfFile(body);
}

static QByteArray emfDrawing(bool rightHalf)
{
    Le body;
    int records = 0;
    auto brush = [&](const QColor& c) {
        body.u32(39).u32(24).u32(1).u32(0 /* BS_SOLID */).u32(colorRef(c)).u32(0);
        ++records;
    };
    auto select = [&](quint32 object) { body.u32(37).u32(12).u32(object); ++records; };
    auto rect = [&](int l, int t, int r, int b) { body.u32(43).u32(24).i32(l).i32(t).i32(r).i32(b); ++records; };
    select(0x80000008);  // the stock null pen
    brush(left);
    select(1);
    rect(0, 0, width / 2, height);
    if (rightHalf) {
        body.u32(40).u32(12).u32(1);  // DELETEOBJECT
        ++records;
        brush(right);
        select(1);
        rect(width / 2, 0, width, height);
    }
    body.u32(14).u32(20).u32(0).u32(16).u32(20);  // EOF
    ++records;

    const quint32 headerSize = 108;
    Le file;
    file.u32(1).u32(headerSize);
    file.i32(0).i32(0).i32(width - 1).i32(height - 1);  // bounds, inclusive, in pixels
    // The frame in hundredths of a millimetre, on a reference device of 96 dots per inch.
    file.i32(0).i32(0).i32(width * 2540 / 96).i32(height * 2540 / 96);
    file.u32(0x464D4520).u32(0x00010000);
    file.u32(quint32(headerSize + body.bytes.size())).u32(quint32(records + 1));
    file.u16(2).u16(0).u32(0).u32(0).u32(0);
    file.i32(1024).i32(768).i32(271).i32(203);            // reference device: pixels, millimetres
    file.u32(0).u32(0).u32(0);                           // no pixel format, no OpenGL
    file.u32(271000).u32(203000);                        // micrometres
    return file.bytes + body.bytes;
}

QByteArray wmfText()
{
    Le body;
    wmfWindow(body);
    // TEXTOUT: the length, the text padded to a word, then y and x; in the Cyrillic code page.
    const QByteArray text("\xcf\xf0\xe8\xe2\xe5\xf2");  // "Привет"
    body.u32(quint32(3 + 1 + text.size() / 2 + 2)).u16(0x0521).i16(qint16(text.size()));
    body.bytes += text;
    body.s.device()->seek(body.bytes.size());
    body.i16(8).i16(1);
    return wmfFile(body);
}

QByteArray wmf() { return wmfDrawing(true); }
QByteArray wmfLeftHalf() { return wmfDrawing(false); }
QByteArray emf() { return emfDrawing(true); }
QByteArray emfLeftHalf() { return emfDrawing(false); }

} // namespace pictures
