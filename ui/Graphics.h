#pragma once

#include "ui/State.h"
#include "ui/Types.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

namespace ui {

// What a pen and a brush have: a colour.
class TDrawingTool {
public:
    TColor Color() const
    {
        return read(this, m_color);
    }
    void setColor(TColor c)
    {
        assign(this, m_color, c, "a drawing colour");
    }

protected:
    explicit TDrawingTool(TColor c) : m_color(c) {}

private:
    TColor m_color;
};

class TPen : public TDrawingTool {
public:
    TPen() : TDrawingTool(clBlack) {}
};

class TBrush : public TDrawingTool {
public:
    TBrush() : TDrawingTool(clWhite) {}
};

// A block of pixels that a canvas paints in one colour.
struct TCanvasFill {
    QRect rect;
    TColor color;
};

// Draws with the platform's pixel rules: a solid pen one pixel wide; a line leaves its end
// point undrawn (so a line of no length draws nothing) and leaves the pen there; a rectangle
// covers its corners' columns and rows up to, not including, the second corner, with the pen on
// its edges and the brush inside. What it draws on is the surface it is given.
class TCanvas {
public:
    using Surface = std::function<void(const std::vector<TCanvasFill>& fills)>;

    explicit TCanvas(Surface surface) : m_surface(std::move(surface)) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen* Pen() { return &m_pen; }
    TBrush* Brush() { return &m_brush; }
    QPoint PenPos() const
    {
        return read(this, m_penPos);
    }

    void MoveTo(int X, int Y);
    void LineTo(int X, int Y);
    void Rectangle(int X1, int Y1, int X2, int Y2);

private:
    Surface m_surface;
    TPen m_pen;
    TBrush m_brush;
    QPoint m_penPos;
};

// A bitmap at the screen's colour depth, with a canvas of its own.
class TBitmap {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const
    {
        return read(this, m_image.width());
    }
    int Height() const
    {
        return read(this, m_image.height());
    }
    // A new white bitmap of this size.
    void SetSize(int width, int height);
    TCanvas* Canvas() { return &m_canvas; }

    const QImage& image() const
    {
        return read(this, m_image);
    }
    void setImage(const QImage& img);

    std::function<void()> OnChange;

private:
    QImage m_image;
    TCanvas m_canvas;
};

// The picture a TImage shows: a bitmap, an icon or a metafile, kept as the pixels it shows.
// Copying one picture into another copies its pixels.
class TPicture {
public:
    TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    const QImage& image() const { return m_bitmap.image(); }
    void setImage(const QImage& img);  // the picture becomes this bitmap
    bool Empty() const { return image().isNull(); }
    int Width() const { return image().width(); }
    int Height() const { return image().height(); }
    // A copy of what this picture already is changes nothing and repaints nothing.
    void Assign(const TPicture& other);

    // Loads a picture built into the program (a Qt resource); an ".ico" name gives an icon.
    void LoadFromResource(const QString& name);
    // The kind comes from the name's extension alone, in any letter case: bmp, ico, wmf, emf.
    // Errors raise the platform's texts.
    void LoadFromFile(const QString& fileName);
    // Writes the picture under exactly this name: a bitmap as a BMP file, an icon or a metafile
    // as the file it was loaded from. An empty picture writes nothing.
    void SaveToFile(const QString& fileName) const;

    // The picture as a bitmap, for drawing on; a picture of another kind is replaced by an empty
    // bitmap first.
    TBitmap* Bitmap();
    bool isBitmap() const
    {
        noteRead(&m_bitmap);
        return m_kind == Kind::Bitmap;
    }

    std::function<void()> OnChange;

private:
    enum class Kind { None, Bitmap, Icon, Metafile };
    void take(const QImage& img, Kind kind, const QByteArray& bytes);
    void changed();

    TBitmap m_bitmap;
    Kind m_kind = Kind::None;
    QByteArray m_bytes;  // an icon's or a metafile's own file, which saving writes back
};

} // namespace ui
