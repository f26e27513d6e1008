/*
 * Checks how pictures are loaded, saved and drawn on, and how metafiles are decoded in a separate
 * process. Sample bytes are written into a sandbox folder and loaded through a TPicture; the
 * result is judged by exact pixels, or by the exact text of the error raised. The table of kinds
 * drives the tests that must hold for all four extensions. The canvas tests draw on the bitmap
 * that an image control creates on first use and compare the set of changed pixels. The decoder
 * tests replace the decoder program through a process-wide setting, which has to be put back after
 * each use.
 */
#include "Pictures.h"
#include "Sandbox.h"
#include "Wait.h"

#include "ui/Application.h"
#include "ui/Exception.h"
#include "ui/Form.h"
#include "ui/Graphics.h"
#include "ui/Image.h"
#include "system/MetafileDecoder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <unistd.h>
#include <utility>

using namespace ui;

namespace {

// Gives empty bytes both for an empty file and for one that cannot be opened.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The message of the error that loading raises, or "" when it loads.
QString loadError(TPicture& picture, const QString& path)
{
    // Turns the outcome into a string so that a test can compare success and failure in the same
    // way. Only the layer's own Exception is caught; anything else goes on to gtest and fails the
    // test.
    try {
        picture.LoadFromFile(path);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// Exactly the colour, fully opaque.
::testing::AssertionResult same(QColor shown, QColor expected)
{
    // expected.rgb() has its alpha set to 255 while shown.rgba() keeps the real one, so one
    // comparison covers both colour and opacity: the right colour at half opacity fails.
    if (shown.rgba() == expected.rgb())
        return ::testing::AssertionSuccess();
    // Prints the shown colour with its alpha, since the alpha may be the only part that differs.
    return ::testing::AssertionFailure() << shown.name(QColor::HexArgb).toStdString() << " instead of "
                                         << expected.name().toStdString();
}

// One picture extension with what is needed to test it. The contents are functions, so the bytes
// are made when a test asks for them and not during static initialisation.
struct Kind {
    // In lower case; spelled() makes the other forms.
    const char* ext;
    QByteArray (*content)();
    QByteArray (*otherKind)();  // a sound file of a kind other than the name says
    // The whole message expected when the content does not fit the extension.
    const char* invalid;
};

// The two metafile rows use a bitmap and an icon as their other kind, never each other's format,
// because either metafile extension accepts either metafile format.
const Kind kinds[] = {
    {"bmp", pictures::bmp, pictures::png, "Bitmap image is not valid"},
    {"ico", pictures::ico, pictures::bmp, "Icon image is not valid"},
    {"wmf", pictures::wmf, pictures::bmp, "Metafile is not valid"},
    {"emf", pictures::emf, pictures::ico, "Metafile is not valid"},
};

// For "bmp", 0 gives "bmp", 1 gives "BMP" and 2 gives "Bmp". Any other value leaves the extension
// as it is.
QString spelled(const char* ext, int letterCase)
{
    const QString e = QString::fromLatin1(ext);
    if (letterCase == 1)
        return e.toUpper();
    if (letterCase == 2)
        return e.left(1).toUpper() + e.mid(1);
    return e;
}

// The application is declared first, so it is constructed before the sandbox and the picture and
// destroyed after them.
class PictureTest : public ::testing::Test {
protected:
    TApplication app;
    Sandbox sandbox;
    TPicture picture;
};

TEST_F(PictureTest, EachKindLoadsUnderItsExtensionInAnyLetterCase)
{
    for (const Kind& k : kinds) {
        // Four kinds in three spellings make twelve loads into the same picture, so each load also
        // has to replace the one before it.
        for (int letterCase = 0; letterCase < 3; ++letterCase) {
            const QString name = QStringLiteral("pictures/sound.") + spelled(k.ext, letterCase);
            SCOPED_TRACE(name.toStdString());
            const QString path = sandbox.writeFile(name, k.content());
            ASSERT_EQ(loadError(picture, path), QString());
            EXPECT_EQ(picture.image().size(), QSize(20, 10));
            // The sample is 20 wide: column 4 lies well inside the left half and column 15 well
            // inside the right, so a mirrored or blank picture is caught.
            EXPECT_TRUE(same(picture.image().pixelColor(4, 4), pictures::left));
            EXPECT_TRUE(same(picture.image().pixelColor(15, 5), pictures::right));
        }
    }
}

TEST_F(PictureTest, ContentThatIsNotOfTheNamedKindIsNotValid)
{
    // Keeps the first half of the bytes, so the file still begins like its kind and fails only
    // because the rest is gone.
    const auto damaged = [](QByteArray b) { return b.left(b.size() / 2); };
    for (const Kind& k : kinds) {
        const std::pair<const char*, QByteArray> contents[] = {
            {"damaged", damaged(k.content())},
            {"empty", QByteArray()},
            {"text", QByteArray("not a picture at all\n")},
            {"another kind", k.otherKind()},
        };
        for (const auto& [what, bytes] : contents) {
            for (int letterCase = 0; letterCase < 3; ++letterCase) {
                const QString name = QStringLiteral("pictures/%1.").arg(QLatin1String(what)) + spelled(k.ext, letterCase);
                SCOPED_TRACE(name.toStdString());
                // Emptied before each load. A failed load keeps the picture that was there, so
                // Empty() afterwards proves something only if the picture was empty beforehand.
                picture.setImage(QImage());
                EXPECT_EQ(loadError(picture, sandbox.writeFile(name, bytes)), QLatin1String(k.invalid));
                EXPECT_TRUE(picture.Empty());
            }
        }
    }
}

TEST_F(PictureTest, APlaceableMetafileHeaderWithAWrongChecksumIsNotValid)
{
    QByteArray wmf = pictures::wmf();
    // Offset 20 is the low byte of the checksum that closes the 22-byte placeable header. Flipping
    // one bit is sure to change the value, whatever it was, and leaves the rest of the file
    // intact.
    wmf[20] = char(wmf[20] ^ 1);
    EXPECT_EQ(loadError(picture, sandbox.writeFile(QStringLiteral("bad.wmf"), wmf)), QStringLiteral("Metafile is not valid"));
}

TEST_F(PictureTest, BothMetafileExtensionsTakeEitherMetafileFormat)
{
    // The two names give one kind, the metafile; its content tells its format.
    EXPECT_EQ(loadError(picture, sandbox.writeFile(QStringLiteral("enhanced.wmf"), pictures::emf())), QString());
    EXPECT_EQ(picture.image().size(), QSize(20, 10));
    EXPECT_EQ(loadError(picture, sandbox.writeFile(QStringLiteral("plain.emf"), pictures::wmf())), QString());
    EXPECT_EQ(picture.image().size(), QSize(20, 10));
}

TEST_F(PictureTest, AMetafileIsSeeThroughWhereItDrawsNothing)
{
    // Both files draw on their left half only, so the pixel at column 15 must keep alpha 0 while
    // the one at column 4 is opaque.
    const std::pair<const char*, QByteArray> files[] = {{"half.wmf", pictures::wmfLeftHalf()}, {"half.emf", pictures::emfLeftHalf()}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        ASSERT_EQ(loadError(picture, sandbox.writeFile(QString::fromLatin1(name), bytes)), QString());
        EXPECT_EQ(picture.image().size(), QSize(20, 10));
        EXPECT_EQ(picture.image().pixelColor(4, 4).alpha(), 255);
        EXPECT_EQ(picture.image().pixelColor(15, 5).alpha(), 0);
    }
}

TEST_F(PictureTest, AMetafileKeepsItsExactFillAndPenColours)
{
    // Each pair needs two different colours, or a pixel could not tell fill from pen.
    const struct {
        const char* name;
        QColor fill;
        QColor pen;
    } cases[] = {
        // The dark brown 4403 is nearest to black, the see-through colour of a keyed window.
        {"dark brown on orange", QColor(51, 17, 0), QColor(255, 85, 0)},
        {"orange on dark brown", QColor(255, 85, 0), QColor(51, 17, 0)},
        {"off-black on off-white", QColor(1, 1, 1), QColor(254, 254, 254)},
        {"black on white", QColor(0, 0, 0), QColor(255, 255, 255)},
        {"one step from a named colour", QColor(255, 69, 1), QColor(0, 0, 129)},
        {"colours that have names of their own", QColor(240, 248, 255), QColor(255, 235, 205)},
    };
    // The comparison is exact, so a colour rounded to a named one on its way through the decoder
    // is caught: (255, 69, 1) is one step from CSS orangered, (255, 69, 0), and (0, 0, 129) is one
    // from navy, (0, 0, 128).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(loadError(picture, sandbox.writeFile(QStringLiteral("swatch.wmf"), pictures::wmfSwatch(c.fill, c.pen))), QString());
        const QImage& image = picture.image();
        // In the swatch, column 10 shows the fill at rows 1 and 8 and the pen at rows 3 and 6.
        EXPECT_TRUE(same(image.pixelColor(10, 1), c.fill));
        EXPECT_TRUE(same(image.pixelColor(10, 8), c.fill));
        EXPECT_TRUE(same(image.pixelColor(10, 3), c.pen));
        EXPECT_TRUE(same(image.pixelColor(10, 6), c.pen));
    }
}

// Text opens the font it is drawn in once the decoder has confined itself, and comes in the
// Cyrillic code page: it loads, and shows.
TEST_F(PictureTest, AMetafileWithCyrillicTextLoads)
{
    ASSERT_EQ(loadError(picture, sandbox.writeFile(QStringLiteral("text.wmf"), pictures::wmfText())), QString());
    const QImage& image = picture.image();
    EXPECT_EQ(image.size(), QSize(20, 10));
    // Counts the pixels that are not fully see-through. A metafile is see-through where it draws
    // nothing, so one such pixel proves that text was drawn; the glyphs' shapes depend on the font
    // and are not compared.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixelColor(x, y).alpha() > 0;
    EXPECT_GT(inked, 0) << "the text drew nothing";
}

TEST_F(PictureTest, FilesThatCannotBeOpenedOrNamedKindsThatDoNotExist)
{
    // A plain file used as a folder in a path gives "Not a directory", while a folder with a
    // picture's extension passes the extension check and fails only on opening.
    sandbox.writeFile(QStringLiteral("plainfile"), "x");
    QDir(sandbox.root()).mkpath(QStringLiteral("folder.bmp"));
    const struct {
        const char* name;
        const char* error;  // %1: the full path
    } cases[] = {
        {"missing.bmp", "Cannot open file \"%1\". No such file or directory"},
        {"missing.ICO", "Cannot open file \"%1\". No such file or directory"},
        {"no/such/folder/x.wmf", "Cannot open file \"%1\". No such file or directory"},
        {"plainfile/x.emf", "Cannot open file \"%1\". Not a directory"},
        {"folder.bmp", "Cannot open file \"%1\". Is a directory"},
        // The extension is looked at first, before any file.
        {"missing.gif", "Unknown picture file extension (.gif)"},
        {"picture.PNG", "Unknown picture file extension (.PNG)"},
        {"picture.bmp.txt", "Unknown picture file extension (.txt)"},
        {"picture", "Unknown picture file extension (.)"},
        {"dotted.folder/picture", "Unknown picture file extension (.)"},
    };
    // Only the last extension of the file name counts, with its letter case kept in the message:
    // "picture.bmp.txt" gives .txt, and the dot in "dotted.folder/picture" belongs to the folder,
    // so the extension is empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = sandbox.path(QString::fromLatin1(c.name));
        const QString error = QString::fromLatin1(c.error);
        // The path is filled in only where the text has a place for it, because QString::arg warns
        // when there is no marker to replace.
        EXPECT_EQ(loadError(picture, path), error.contains(QLatin1String("%1")) ? error.arg(path) : error);
    }
}

TEST_F(PictureTest, AFailedLoadKeepsThePictureThatWasThere)
{
    ASSERT_EQ(loadError(picture, sandbox.writeFile(QStringLiteral("good.bmp"), pictures::bmp())), QString());
    const QImage before = picture.image();
    EXPECT_NE(loadError(picture, sandbox.writeFile(QStringLiteral("bad.bmp"), "junk")), QString());
    EXPECT_EQ(picture.image(), before);
}

TEST_F(PictureTest, APictureLargerThanItsControlIsCutAtTheControlsEdges)
{
    TForm form;
    TImage* img = form.make<TImage>(&form);
    // Smaller than the 20 x 10 sample, so its last five columns and last four rows must be cut
    // off.
    img->SetBounds(0, 0, 15, 6);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.ext);
        const QString path = sandbox.writeFile(QStringLiteral("big.") + QLatin1String(k.ext), k.content());
        ASSERT_EQ(loadError(*img->Picture(), path), QString());
        QImage shown(img->widget()->size(), QImage::Format_RGB32);
        // A ground of a known colour, so that a pixel the control fails to paint is not left to
        // chance.
        shown.fill(Qt::black);
        img->widget()->render(&shown);
        EXPECT_EQ(shown.size(), QSize(15, 6));
        // Unscaled: the picture's own columns 8 and 12 at the control's columns 8 and 12.
        EXPECT_TRUE(same(shown.pixelColor(8, 5), pictures::left));
        EXPECT_TRUE(same(shown.pixelColor(12, 5), pictures::right));
        EXPECT_TRUE(same(shown.pixelColor(14, 0), pictures::right));
    }
}

class SaveTest : public PictureTest {
protected:
    // The painter's picture: a 25 x 25 dark brown square with an orange stroke.
    void paint(TImage* img)
    {
        // The size is set before Canvas() is called, because the first use of the canvas creates a
        // bitmap of the control's size at that moment.
        img->SetBounds(72, 25, 25, 25);
        TCanvas* c = img->Canvas();
        // A TColor has red in its lowest byte: 22015 is 0x55FF, so red 255, green 85, blue 0.
        // Likewise 4403 is 0x1133, so red 51, green 17, blue 0.
        c->Pen()->setColor(22015);
        c->Brush()->setColor(4403);
        // The right and bottom bounds are exclusive, so this covers -1 to 25 both ways. The
        // outline falls on -1 and 25, just outside the bitmap's 0 to 24, and only the brush shows.
        c->Rectangle(-1, -1, 26, 26);
        c->MoveTo(5, 5);
        c->LineTo(20, 20);
    }
    TForm form;
};

TEST_F(SaveTest, ABitmapIsSavedAsBmpUnderExactlyTheNameGivenAndReadsBackPixelForPixel)
{
    TImage* img = form.make<TImage>(&form);
    paint(img);
    // The format must follow the picture and not the name: another kind's extension, none at all,
    // and the bitmap's own in upper case.
    for (const char* name : {"picture.ico", "picture", "picture.BMP"}) {
        SCOPED_TRACE(name);
        const QString path = sandbox.path(QString::fromLatin1(name));
        img->Picture()->SaveToFile(path);
        const QByteArray bytes = readAll(path);
        // The signature that begins a BMP file. It is an ASSERT because the decoding below makes
        // sense only for one.
        ASSERT_TRUE(bytes.startsWith("BM"));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bmp")));
        // QImage's comparison also takes the pixel format into account, so the decoded file is
        // converted before it is compared with the picture.
        const QImage back = QImage::fromData(bytes, "bmp").convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(back, img->Picture()->image());
    }
    // Under its own kind's name it loads again; under .ico it is no icon.
    TPicture again;
    EXPECT_EQ(loadError(again, sandbox.path(QStringLiteral("picture.BMP"))), QString());
    EXPECT_EQ(again.image(), img->Picture()->image());
    EXPECT_EQ(loadError(again, sandbox.path(QStringLiteral("picture.ico"))), QStringLiteral("Icon image is not valid"));
}

TEST_F(SaveTest, AnExistingFileIsReplaced)
{
    TImage* img = form.make<TImage>(&form);
    paint(img);
    // The old content is no picture at all, so the file decodes afterwards only if the save has
    // replaced it.
    const QString path = sandbox.writeFile(QStringLiteral("old.bmp"), QByteArray(5000, 'x'));
    img->Picture()->SaveToFile(path);
    EXPECT_EQ(QImage::fromData(readAll(path), "bmp").convertToFormat(QImage::Format_RGB32), img->Picture()->image());
}

TEST_F(SaveTest, AFileThatCannotBeCreatedRaisesCannotCreateFile)
{
    TImage* img = form.make<TImage>(&form);
    paint(img);
    // The three paths fail for different reasons: a plain file stands where a folder is needed,
    // the folder is missing, or a folder already has the name.
    sandbox.writeFile(QStringLiteral("plainfile"), "x");
    QDir(sandbox.root()).mkpath(QStringLiteral("taken"));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"plainfile/picture.bmp", "Not a directory"},
        {"no/such/folder/picture.bmp", "No such file or directory"},
        {"taken", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = sandbox.path(QString::fromLatin1(c.name));
        try {
            img->Picture()->SaveToFile(path);
            // Reached only when no exception came. It does not end the test, so the remaining
            // cases still run.
            ADD_FAILURE() << "saved";
        } catch (const Exception& e) {
            // Both values are passed to one arg call, which fills the markers in a single pass; a
            // percent sign in the path cannot be taken for the second marker.
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot create file \"%1\". %2").arg(path, QLatin1String(c.reason)));
        }
    }
    EXPECT_EQ(img->Picture()->image().pixelColor(0, 0), QColor(51, 17, 0));  // the picture stays
}

TEST_F(SaveTest, AnIconOrAMetafileIsSavedAsTheFileItCameFrom)
{
    for (const Kind& k : kinds) {
        // Bitmaps are encoded afresh on saving and have their own test. The comparison goes
        // through std::string because two const char pointers would be compared by address.
        if (k.ext == std::string("bmp"))
            continue;
        SCOPED_TRACE(k.ext);
        const QByteArray bytes = k.content();
        ASSERT_EQ(loadError(picture, sandbox.writeFile(QStringLiteral("from.") + QLatin1String(k.ext), bytes)), QString());
        const QString to = sandbox.path(QStringLiteral("to.") + QLatin1String(k.ext));
        picture.SaveToFile(to);
        // Compares bytes, not pixels: an icon or metafile has to be written back as it was read
        // and not encoded again from its image.
        EXPECT_EQ(readAll(to), bytes);
    }
}

TEST_F(SaveTest, AnEmptyPictureWritesNothing)
{
    const QString path = sandbox.path(QStringLiteral("nothing.bmp"));
    // An empty picture is no error: the call must neither raise an exception nor leave an empty
    // file behind.
    picture.SaveToFile(path);
    EXPECT_FALSE(QFile::exists(path));
}

// The pixels of `img` that differ from `ground`.
std::set<std::pair<int, int>> marked(const QImage& img, QColor ground)
{
    // A set of (x, y) pairs, so a test can compare it with the expected pixels whatever order they
    // were drawn in.
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != ground)
                out.insert({x, y});
    return out;
}

// Each test starts with an image control that has no picture yet, so the first call of Canvas()
// creates the bitmap.
class BitmapCanvasTest : public ::testing::Test {
protected:
    TApplication app;
    TForm form;
    TImage* img = form.make<TImage>(&form);
    void SetUp() override { img->SetBounds(72, 25, 25, 25); }
};

TEST_F(BitmapCanvasTest, AnImageWithoutAPictureGetsAWhiteBitmapOfItsOwnSizeOnFirstUseOfItsCanvas)
{
    // Changed before the canvas is first used, so the bitmap must come out 30 x 25 and not at the
    // 25 x 25 of SetUp().
    img->setWidth(30);
    EXPECT_TRUE(img->Picture()->Empty());
    img->Canvas()->Pen()->setColor(22015);
    EXPECT_TRUE(img->Picture()->isBitmap());
    EXPECT_EQ(img->Picture()->image().size(), QSize(30, 25));
    // Setting the pen's colour creates the bitmap but draws nothing, so it is still wholly white.
    EXPECT_TRUE(marked(img->Picture()->image(), Qt::white).empty());
    EXPECT_EQ(img->Canvas()->Pen()->Color(), TColor(22015));  // the same canvas again
}

TEST_F(BitmapCanvasTest, LinesLeaveTheirEndPointUndrawnAndThePenThere)
{
    using Points = std::set<std::pair<int, int>>;
    const struct {
        const char* name;
        QPoint from, to;
        Points drawn;
    } cases[] = {
        {"right", {2, 2}, {6, 2}, {{2, 2}, {3, 2}, {4, 2}, {5, 2}}},
        {"left", {6, 2}, {2, 2}, {{6, 2}, {5, 2}, {4, 2}, {3, 2}}},
        {"down", {1, 1}, {1, 4}, {{1, 1}, {1, 2}, {1, 3}}},
        {"up", {10, 20}, {10, 17}, {{10, 20}, {10, 19}, {10, 18}}},
        {"diagonal", {5, 5}, {9, 9}, {{5, 5}, {6, 6}, {7, 7}, {8, 8}}},
        {"one pixel", {3, 3}, {4, 3}, {{3, 3}}},
        {"no length", {3, 3}, {3, 3}, {}},
        {"cut by the bitmap", {-3, 0}, {2, 0}, {{0, 0}, {1, 0}}},
        {"wholly outside", {150, 120}, {160, 140}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the bitmap of the case before, so that the next Canvas() starts again from white.
        // The canvas is fetched anew for each case for the same reason.
        img->Picture()->setImage(QImage());
        TCanvas* canvas = img->Canvas();
        canvas->Pen()->setColor(22015);
        canvas->MoveTo(c.from.x(), c.from.y());
        canvas->LineTo(c.to.x(), c.to.y());
        // The pen moves to the end point even when nothing is drawn, as with a line of no length
        // or one wholly outside.
        EXPECT_EQ(canvas->PenPos(), c.to);
        // Clipping shifts no pixel: the line from (-3, 0) to (2, 0) covers columns -3 to 1, of
        // which 0 and 1 lie on the bitmap.
        EXPECT_EQ(marked(img->Picture()->image(), Qt::white), c.drawn);
    }
}

TEST_F(BitmapCanvasTest, ALongerSlopeStepsOnePixelAtATimeAlongItsLongerAxis)
{
    TCanvas* canvas = img->Canvas();
    canvas->MoveTo(0, 0);
    canvas->LineTo(10, 3);
    const auto drawn = marked(img->Picture()->image(), Qt::white);
    // Ten steps along x for three along y, and the end point stays undrawn, so columns 0 to 9 have
    // one pixel each. The rows are not checked, apart from the end point's.
    EXPECT_EQ(drawn.size(), 10u);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [x](auto p) { return p.first == x; }), 1) << x;
    EXPECT_FALSE(drawn.count({10, 3}));
}

TEST_F(BitmapCanvasTest, RectanglesPutThePenOnTheirEdgesAndTheBrushInside)
{
    TCanvas* canvas = img->Canvas();
    canvas->Pen()->setColor(22015);
    canvas->Brush()->setColor(4403);
    // Right and bottom are exclusive: the shape covers columns 2 to 7 and rows 2 to 5, with the
    // pen on the outermost of these and the brush within.
    canvas->Rectangle(2, 2, 8, 6);
    const QImage& pic = img->Picture()->image();
    const QColor pen(255, 85, 0), brush(51, 17, 0), white(Qt::white);
    // Looks two pixels past the shape on every side, so an edge drawn one too far is seen.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x <= 7 && y >= 2 && y <= 5;
            const bool edge = inside && (x == 2 || x == 7 || y == 2 || y == 5);
            EXPECT_EQ(pic.pixelColor(x, y), edge ? pen : inside ? brush : white) << x << "," << y;
        }
    }
    // Corners given the other way round draw the same rectangle.
    const QImage first = pic;
    // first was copied beforehand because pic is only a reference to the picture's image, which
    // this call replaces.
    img->Picture()->setImage(QImage());
    // The colours are not set again, so the comparison below also requires pen and brush to keep
    // theirs when the image is replaced.
    img->Canvas()->Rectangle(8, 6, 2, 2);
    EXPECT_EQ(img->Picture()->image(), first);
}

TEST_F(BitmapCanvasTest, ARectangleAroundTheBitmapFillsItWithTheBrushAndShowsNoOutline)
{
    TCanvas* canvas = img->Canvas();
    canvas->Pen()->setColor(22015);
    canvas->Brush()->setColor(4403);
    canvas->Rectangle(-1, -1, 26, 26);
    EXPECT_TRUE(marked(img->Picture()->image(), QColor(51, 17, 0)).empty());
}

TEST_F(BitmapCanvasTest, WhatIsDrawnShowsInTheControlAtOnce)
{
    TCanvas* canvas = img->Canvas();
    canvas->Pen()->setColor(22015);
    canvas->Brush()->setColor(4403);
    canvas->Rectangle(-1, -1, 26, 26);
    canvas->MoveTo(5, 5);
    canvas->LineTo(20, 20);
    QImage shown(25, 25, QImage::Format_RGB32);
    img->widget()->render(&shown);
    // (12, 12) lies on the stroke. (20, 20) is its end point, which a line leaves undrawn, so the
    // brush's colour shows there, as it does at (3, 20), away from the stroke.
    EXPECT_EQ(shown.pixelColor(12, 12), QColor(255, 85, 0));
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(51, 17, 0));
    EXPECT_EQ(shown.pixelColor(3, 20), QColor(51, 17, 0));
}

TEST_F(BitmapCanvasTest, OnlyABitmapCanBeDrawnOn)
{
    Sandbox sandbox;
    // The icon loads without error; the refusal comes only when its canvas is asked for.
    img->Picture()->LoadFromFile(sandbox.writeFile(QStringLiteral("i.ico"), pictures::ico()));
    try {
        img->Canvas();
        ADD_FAILURE() << "a canvas on an icon";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Can only modify an image if it contains a bitmap"));
    }
}

} // namespace

namespace {

// The processes, anywhere on the machine, that run one of the stand-in decoders; a process
// that has ended and waits to be reaped runs nothing.
QStringList standInsRunning()
{
    QStringList found;
    // Goes through all entries of /proc, not just the processes. Those without a readable stat
    // file are skipped, as is a process that ends between the listing and the opening.
    for (QDirIterator it(QStringLiteral("/proc")); it.hasNext();) {
        QFile stat(it.next() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The line reads "pid (name) state ...". The name may contain brackets itself, so it is
        // taken from the first opening bracket to the last closing one.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QByteArray name = line.mid(open + 1, close - open - 1);
        // The state letter stands two characters after the closing bracket: in "42 (standin-hog) Z
        // 1" it is Z, a process that has ended but is not yet reaped, which is not counted.
        if (name.startsWith("standin-") && line.mid(close + 2, 1) != "Z")
            found << QString::fromLatin1(name);
    }
    return found;
}

// Linux lists the files mapped into the process here, by path. A search for part of the name finds
// a library whatever version its file name carries.
bool mapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// The metafile libraries were not written for hostile input: a load runs them in the decoder,
// and what draws their output runs there too. The program takes pixels and parses nothing.
TEST_F(PictureTest, MetafilesAreDecodedOutsideTheProgram)
{
    const std::pair<const char*, QByteArray> files[] = {{"a.wmf", pictures::wmf()}, {"a.emf", pictures::emf()}};
    // Both formats are loaded first, and must succeed, so that a library the program used itself
    // would be mapped by the time the check runs.
    for (const auto& [name, bytes] : files)
        ASSERT_EQ(loadError(picture, sandbox.writeFile(QString::fromLatin1(name), bytes)), QString()) << name;
    for (const char* library : {"libcairo", "libseccomp"})
        EXPECT_FALSE(mapped(library)) << library;
}

// A decoder that fails in any way is the metafile's own error, in bounded time (the decoder is
// killed after 3 s; the bound here only tells a hang from a slow machine), and nothing it
// started is left running.
TEST_F(PictureTest, ADecoderThatFailsInAnyWayGivesTheMetafilesError)
{
    const char* const standIns[] = {"standin-loops", "standin-hog",  "standin-crash", "standin-garbage", "standin-short",
                                    "standin-long",  "standin-huge", "standin-empty", "standin-zero",    "standin-wrapped",
                                    "standin-sleeps"};
    // A valid metafile, so an error can come only from the decoder put in its place.
    const QString path = sandbox.writeFile(QStringLiteral("good.wmf"), pictures::wmf());
    for (const char* standIn : standIns) {
        SCOPED_TRACE(standIn);
        // The sanitizer build bounds the decoder's memory by its own watch, which reports as it
        // ends it: the report of the stand-in that allocates without end is kept here.
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
            sandbox.setEnv("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":log_path=") + sandbox.path(QStringLiteral("asan")));
        // The setting holds for the whole process. It is undone right after the load and before
        // any check; an empty name selects the real decoder.
        sys::setMetafileDecoderForTests(QStringLiteral(VORN_BUILD_DIR "/") + QLatin1String(standIn));
        QElapsedTimer t;
        t.start();
        const QString error = loadError(picture, path);
        sys::setMetafileDecoderForTests(QString());
        EXPECT_LT(t.elapsed(), 10000);
        EXPECT_EQ(error, QStringLiteral("Metafile is not valid"));
        EXPECT_TRUE(picture.Empty());
        // SIGKILL reaches the group at once, but a process takes a moment to end.
        EXPECT_TRUE(waitFor([] { return standInsRunning().isEmpty(); }, 5000)) << standInsRunning().join(u' ').toStdString();
    }
    // The real decoder again.
    EXPECT_EQ(loadError(picture, path), QString());
}

// What the process writes on standard error while `run` runs.
QByteArray standardErrorOf(const std::function<void()>& run)
{
    QTemporaryFile file;
    // Without a file to write to, run is not called at all and the result is empty.
    if (!file.open())
        return {};
    // Text still buffered from before belongs to the real standard error, so it is flushed before
    // the descriptor changes.
    std::fflush(stderr);
    const int saved = dup(2);
    // Replaces descriptor 2 itself and not just the C stream, so anything that writes to the
    // descriptor directly is caught as well.
    dup2(file.handle(), 2);
    run();
    // Flushed again before the descriptor is restored; text left in the buffer would otherwise go
    // to the real standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    // The copy was needed only for restoring; left open, each call would use up one more
    // descriptor.
    close(saved);
    // A duplicated descriptor shares its file offset, so the writes have moved it to the end;
    // reading has to begin at the start again.
    file.seek(0);
    return file.readAll();
}

// A decoder ended by a signal, or stopped at the end of its time, still leaves the picture not
// valid, but says so in one line: a valid picture that its confinement killed cannot pass for an
// invalid one.
TEST_F(PictureTest, ADecoderEndedByASignalOrItsTimeIsNamedInOneLine)
{
    const QByteArray bytes = pictures::wmf();
    const struct {
        const char* standIn;
        // How the line must begin, or empty when nothing may be written.
        const char* said;
        int signal;
        bool timedOut;
    } cases[] = {
        {"standin-crash", "vorn: the metafile decoder was ended by signal SIGABRT", SIGABRT, false},
        {"standin-loops", "vorn: the metafile decoder was ended by signal SIGXCPU", SIGXCPU, false},
        {"standin-sleeps", "vorn: the metafile decoder did not finish within its time", 0, true},
        {"standin-short", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standIn);
        sys::setMetafileDecoderForTests(QStringLiteral(VORN_BUILD_DIR "/") + QLatin1String(c.standIn));
        sys::DecodedPicture decoded;
        // Calls the decoder directly and not through a TPicture, because its result carries the
        // signal and the timeout, which the picture's error message does not show.
        const QByteArray said = standardErrorOf([&] { decoded = sys::decodeMetafile(bytes); });
        sys::setMetafileDecoderForTests(QString());
        EXPECT_TRUE(decoded.isNull());
        // A decoder stopped at the end of its time counts as timed out with signal 0, so the two
        // causes are never reported together.
        EXPECT_EQ(decoded.signal, c.signal);
        EXPECT_EQ(decoded.timedOut, c.timedOut);
        // An empty expectation means no line at all: standin-short fails without a signal or a
        // timeout, so there is nothing to tell. Otherwise there must be exactly one line.
        EXPECT_EQ(said.count('\n'), *c.said ? 1 : 0) << said.toStdString();
        EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
    }
}

} // namespace
