#include "Sandbox.h"

#include "ui/Application.h"
#include "ui/Exception.h"
#include "ui/Graphics.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ui;

namespace {

// Metafiles made by real drawing programs from the designs in realfiles/designs, each beside a
// render of it at 96 dpi by its producer, or by Inkscape where LibreOffice misdraws its own file
// (realfiles/README.md, realfiles/make.sh).
const char* const realFiles[] = {
    "label.inkscape.wmf", "label.inkscape.emf", "label.inkscape-text.emf", "label.libreoffice.wmf", "label.libreoffice.emf",
    "shapes.inkscape.wmf", "shapes.inkscape.emf", "shapes.libreoffice.wmf", "shapes.libreoffice.emf",
    "gradient.inkscape.wmf", "gradient.inkscape.emf", "gradient.libreoffice.wmf", "gradient.libreoffice.emf",
    "bitmap.inkscape.wmf", "bitmap.inkscape.emf", "bitmap.libreoffice.wmf", "bitmap.libreoffice.emf",
    "clip.inkscape.wmf", "clip.inkscape.emf", "clip.libreoffice.wmf", "clip.libreoffice.emf",
    "badge.inkscape.wmf", "badge.inkscape.emf", "badge.libreoffice.wmf", "badge.libreoffice.emf",
    "note.inkscape.wmf", "note.inkscape.emf", "note.libreoffice.wmf", "note.libreoffice.emf",
    "note.libreoffice-page.wmf",
};

// How close the program's picture must come to the producer's render. Two good renderers differ
// by a pixel at edges, by anti-aliasing and by hinting, so a pixel matches when a pixel of the
// other picture within one pixel of it is within 64 in every channel. The unmatched share, taken
// both ways, must stay under 5% of the common area and under 25% of every block of about 16 x 16
// pixels: the producers' renders stay within 3.1% and 14.7% of librsvg's and Qt SVG's renders of
// the designs, while text a line too low leaves half of a block unmatched and a blank or shifted
// picture most of them.
constexpr int sizeSlack = 2;
constexpr int channelSlack = 64;
constexpr double wholeLimit = 5.0;  // percent
constexpr double blockLimit = 25.0;
constexpr int blockSide = 16;

QImage overWhite(const QImage& image)
{
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Which pixels of `a` inside `area` no pixel of `b` within one pixel of the same place matches,
// row by row.
std::vector<bool> unmatched(const QImage& a, const QImage& b, QSize area)
{
    std::vector<bool> out(std::size_t(area.width()) * area.height());
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const QRgb pixel = a.pixel(x, y);
            bool matched = false;
            for (int ny = std::max(0, y - 1); ny <= std::min(area.height() - 1, y + 1) && !matched; ++ny)
                for (int nx = std::max(0, x - 1); nx <= std::min(area.width() - 1, x + 1) && !matched; ++nx)
                    matched = channelDifference(pixel, b.pixel(nx, ny)) <= channelSlack;
            out[std::size_t(y) * area.width() + x] = !matched;
        }
    }
    return out;
}

struct Difference {
    double whole = 0;  // percent of the common area unmatched
    double worstBlock = 0;  // percent of the worst block
    QRect block;
};

Difference difference(const QImage& shown, const QImage& wanted, QSize area)
{
    const std::vector<bool> missing = unmatched(shown, wanted, area);
    const std::vector<bool> extra = unmatched(wanted, shown, area);
    const auto share = [&](const std::vector<bool>& marks, QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += marks[std::size_t(y) * area.width() + x] ? 1 : 0;
        return 100.0 * n / (r.width() * r.height());
    };
    Difference d;
    const QRect all(QPoint(0, 0), area);
    d.whole = std::max(share(missing, all), share(extra, all));
    // Blocks of equal size that fill the area, so that none at an edge is a sliver.
    const int across = (area.width() + blockSide - 1) / blockSide, down = (area.height() + blockSide - 1) / blockSide;
    for (int j = 0; j < down; ++j) {
        for (int i = 0; i < across; ++i) {
            const int x0 = i * area.width() / across, x1 = (i + 1) * area.width() / across;
            const int y0 = j * area.height() / down, y1 = (j + 1) * area.height() / down;
            const QRect block(x0, y0, x1 - x0, y1 - y0);
            const double worst = std::max(share(missing, block), share(extra, block));
            if (worst > d.worstBlock) {
                d.worstBlock = worst;
                d.block = block;
            }
        }
    }
    return d;
}

std::string paramName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '.' || c == '-'; }, '_');
    return name;
}

class RealMetafile : public ::testing::TestWithParam<const char*> {
protected:
    TApplication app;
    Sandbox sandbox;
    TPicture picture;

    // Where the program's picture goes when it differs, for a developer to look at.
    QString keepRender(const QString& name) const
    {
        const QString folder = QDir::temp().filePath(QStringLiteral("vorn-realfiles"));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        picture.image().save(path);
        return path;
    }
};

TEST_P(RealMetafile, LooksAsItsProducerDrewIt)
{
    const QString name = QString::fromLatin1(GetParam());
    const QString path = QStringLiteral(VORN_SOURCE_DIR "/tests/ui/realfiles/") + name;
    const QImage reference(path + QStringLiteral(".png"));
    ASSERT_FALSE(reference.isNull()) << "no reference render beside " << path.toStdString();

    try {
        picture.LoadFromFile(path);
    } catch (const Exception& e) {
        FAIL() << "loading raised \"" << e.Message().toStdString() << "\"";
    }
    ASSERT_FALSE(picture.Empty());

    const QSize size = picture.image().size();
    const QSize expected = reference.size();
    const bool sizeClose = std::abs(size.width() - expected.width()) <= sizeSlack
        && std::abs(size.height() - expected.height()) <= sizeSlack;
    const QSize common = size.boundedTo(expected);
    const Difference d = difference(overWhite(picture.image()), overWhite(reference), common);
    if (sizeClose && d.whole < wholeLimit && d.worstBlock < blockLimit)
        return;
    ADD_FAILURE() << name.toStdString() << ": " << size.width() << " x " << size.height() << " px, the reference "
                  << expected.width() << " x " << expected.height() << "; unmatched: " << d.whole
                  << "% of the common area (limit " << wholeLimit << "%), " << d.worstBlock << "% of the block at ("
                  << d.block.x() << ", " << d.block.y() << ") (limit " << blockLimit << "%)"
                  << "\n  the program's render: " << keepRender(name).toStdString()
                  << "\n  the reference: " << path.toStdString() << ".png";
}

INSTANTIATE_TEST_SUITE_P(, RealMetafile, ::testing::ValuesIn(realFiles), paramName);

} // namespace
