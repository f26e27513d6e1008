/*
 * Tests the games window, Form4: the picture its first cell gets when the program starts, the
 * slide in from the right edge of the screen, and what clicks on its cells do. The picture is
 * chosen at creation, so a test of it writes the picture file and the stored values first, then
 * restarts the program and looks at the new window. The slide is driven by calling the timer's
 * handler directly, which lets positions be worked out tick by tick. Clicks sent through the
 * window system need the window exposed first; handlers called directly do not.
 */
#include "Pictures.h"
#include "StartedPrograms.h"
#include "VornApp.h"

#include "accessories/Unit4.h"
#include "accessories/Unit6_clock.h"
#include "panel/Unit1.h"
#include "system/Process.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWindow>

namespace {

namespace names = store::names;

// The window's own colour, seen wherever no picture covers a cell.
constexpr ui::TColor brown = 4403;

class Games : public VornApp {
protected:
    // The store as it was when the program started: the picture is chosen at creation.
    void restartWith(const QString& pathimg0, const QString& path0)
    {
        // A null string leaves the value unstored, while an empty one is written as an empty
        // value. The row ThePathStoredEmpty depends on that difference, so isEmpty() would not do
        // here.
        if (!pathimg0.isNull())
            writeValue(names::gamesSection, names::gamesPicture(0), pathimg0);
        if (!path0.isNull())
            writeValue(names::gamesSection, names::gamesPictureSwitch(0), path0);
        // Boxes from before the restart are dropped, so that a test can compare the whole list
        // with what the new start reports.
        errors.clear();
        restart();
    }
    // What a cell shows in its window, its own 50 x 50 pixels.
    static QImage shown(ui::TImage* cell)
    {
        // The window is grabbed, not the cell's widget, so that the window colour shows where the
        // picture ends and anything spilling over from a neighbour would be seen. QWidget::grab
        // renders the widget itself, so the window need not be open. RGB32 makes the pixels
        // comparable without alpha.
        return Form4->widget()->grab(cell->widget()->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // A click as the user's hand makes it, through the window system's input path.
    static void click(ui::TImage* cell)
    {
        // The native window exists only once the widget has been shown, so openAndWait() comes
        // before any click.
        QWindow* window = Form4->widget()->windowHandle();
        // The middle of the 50 x 50 cell, in the window's coordinates: the event goes to the
        // window, and Qt then finds the widget under the point.
        const QPoint at = cell->widget()->mapTo(Form4->widget(), QPoint(25, 25));
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
    }
    void openAndWait()
    {
        // The same handler as the panel's button. Showing is asynchronous on a real window system,
        // hence the wait for the exposure before anything is clicked.
        Form1->b4Click(Form1->b4);
        ASSERT_TRUE(waitFor([] { return Form4->widget()->windowHandle() && Form4->widget()->windowHandle()->isExposed(); }));
    }
    static void ticks(int n)
    {
        // Takes exactly n steps without waiting for the timer's 10 ms interval.
        for (int i = 0; i < n; ++i)
            Form4->Timer1Timer(Form4->Timer1);
    }
    // Where the slide stops: the right edge flush with the screen's, one pixel inside when the
    // outer width is odd.
    static int slideEnd() { return 1024 - Form4->Width() - Form4->Width() % 2; }
};

TEST_F(Games, TwentyTwoCellsInElevenRowsOfTwo)
{
    EXPECT_EQ(Form4->ClientWidth(), 100);
    EXPECT_EQ(Form4->ClientHeight(), 550);
    for (int n = 1; n <= TForm4::cellCount; ++n) {
        ui::TImage* cell = Form4->cell(n);
        EXPECT_EQ(cell->widget()->parentWidget(), Form4->widget()) << "img" << n;
        // Odd numbers stand in the left column, even ones in the right. Cell 4 is at (50, 50), as
        // 3 / 2 is 1 in whole numbers; cell 22 is at (50, 500) and so ends at the client height of
        // 550.
        EXPECT_EQ(QRect(cell->Left(), cell->Top(), cell->Width(), cell->Height()),
                  QRect(n % 2 ? 0 : 50, 50 * ((n - 1) / 2), 50, 50))
            << "img" << n;
        EXPECT_FALSE(cell->Stretch());
        EXPECT_FALSE(cell->Transparent());
        EXPECT_EQ(cell->Picture()->Empty(), n > 1) << "img" << n;  // only img1 has a picture
    }
    EXPECT_EQ(Form4->img1, Form4->cell(1));
    EXPECT_EQ(Form4->img22, Form4->cell(22));
    EXPECT_FALSE(Form4->Timer1->Enabled());
    EXPECT_EQ(Form4->Timer1->Interval(), 10);
}

// The first cell's picture: stored values, then the picture file that was expected to load.
struct PictureRow {
    const char* name;
    const char* pathimg0;  // nullptr: not stored
    const char* path0;
    const char* file;      // below the program folder, written before the start; nullptr: none
    QByteArray content;
    const char* error;     // the box at start-up, %1 the program folder; nullptr: none
    bool stored;           // the stored picture shows (else the default one, or none on an error)
};

void PrintTo(const PictureRow& row, std::ostream* os) { *os << row.name; }

class GamesPicture : public Games, public ::testing::WithParamInterface<PictureRow> {};

TEST_P(GamesPicture, IsChosenAtCreation)
{
    const PictureRow& row = GetParam();
    if (row.file)
        sandbox.writeFile(QStringLiteral("app/") + QString::fromUtf8(row.file), row.content);
    restartWith(row.pathimg0 ? QString::fromUtf8(row.pathimg0) : QString(), row.path0 ? QString::fromUtf8(row.path0) : QString());

    if (row.error) {
        // appDir() ends in a slash and absolutePath() drops it, so the expected texts carry their
        // own slash after %1. A text without %1 passes through arg() unchanged, with a warning
        // from Qt in the log.
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(row.error).arg(QDir(sandbox.appDir()).absolutePath())});
        EXPECT_TRUE(Form4->img1->Picture()->Empty());
    } else {
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        ASSERT_FALSE(Form4->img1->Picture()->Empty());
        if (row.stored) {
            // The two sample points lie in the left and the right half of the drawing, so a
            // mirrored or single-coloured result would fail as well.
            EXPECT_EQ(Form4->img1->Picture()->image().size(), pictures::drawing().size());
            EXPECT_EQ(Form4->img1->Picture()->image().pixelColor(2, 2), pictures::left);
            EXPECT_EQ(Form4->img1->Picture()->image().pixelColor(15, 2), pictures::right);
        } else {
            QImage clear(sandbox.appDir() + QStringLiteral("skins/normal/clear.bmp"));
            EXPECT_EQ(Form4->img1->Picture()->image(), clear.convertToFormat(QImage::Format_RGB32));
        }
    }
    // The store handle was released: a value can be written and read again at once.
    writeValue(names::gamesSection, QStringLiteral("probe"), QStringLiteral("1"));
    EXPECT_EQ(readValue(names::gamesSection, QStringLiteral("probe")), QStringLiteral("1"));
    // Whatever the picture, the program runs on and the first cell still closes the window.
    EXPECT_NE(Form6, nullptr);
    Form1->b4Click(Form1->b4);
    Form4->img1Click(Form4->img1);
    EXPECT_FALSE(Form4->Visible());
}

// The stored picture needs both values; with one missing, or the path empty, the default shows
// without a box, even where the picture file exists. The switch counts by being stored with some
// text: "yes" does as well as "1". Once both are there, a failure to load gives a box and leaves
// the cell empty, with no return to the default. The type comes from the extension alone: a sound
// PNG is refused, and so is a bitmap without an extension.
INSTANTIATE_TEST_SUITE_P(
    , GamesPicture,
    ::testing::Values(
        PictureRow{"NothingStored", nullptr, nullptr, nullptr, {}, nullptr, false},
        PictureRow{"OnlyThePathStored", "pics\\game.bmp", nullptr, "pics/game.bmp", pictures::bmp(), nullptr, false},
        PictureRow{"OnlyTheSwitchStored", nullptr, "1", nullptr, {}, nullptr, false},
        PictureRow{"ThePathStoredEmpty", "", "1", nullptr, {}, nullptr, false},
        PictureRow{"BothStored", "pics\\game.bmp", "1", "pics/game.bmp", pictures::bmp(), nullptr, true},
        // Joined without anything in between: the stored name begins right after the folder's slash.
        PictureRow{"BothStoredJoinedDirectly", "game.bmp", "yes", "game.bmp", pictures::bmp(), nullptr, true},
        PictureRow{"UnknownExtension", "pics\\game.png", "1", "pics/game.png", pictures::png(), "Unknown picture file extension (.png)",
                   false},
        PictureRow{"NoExtension", "pics\\game", "1", "pics/game", pictures::bmp(), "Unknown picture file extension (.)", false},
        PictureRow{"StoredPictureMissing", "pics\\none.bmp", "1", nullptr, {},
                   "Cannot open file \"%1/pics/none.bmp\". No such file or directory.", false},
        PictureRow{"StoredPictureBroken", "pics\\game.bmp", "1", "pics/game.bmp", QByteArray("BM not a bitmap"),
                   "Bitmap image is not valid.", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct KindRow {
    const char* name;
    const char* file;
    // A function instead of the bytes, so that the picture is made when its test runs.
    QByteArray (*content)();
};

void PrintTo(const KindRow& row, std::ostream* os) { *os << row.name; }

class GamesPictureKind : public Games, public ::testing::WithParamInterface<KindRow> {};

TEST_P(GamesPictureKind, ComesFromTheExtensionInAnyCase)
{
    const KindRow& row = GetParam();
    sandbox.writeFile(QStringLiteral("app/skins/") + QString::fromLatin1(row.file), row.content());
    restartWith(QStringLiteral("skins\\") + QString::fromLatin1(row.file), QStringLiteral("1"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    const QImage shownCell = shown(Form4->img1);
    EXPECT_EQ(shownCell.pixelColor(2, 2), pictures::left);
    EXPECT_EQ(shownCell.pixelColor(15, 2), pictures::right);
    // This point lies beyond the picture, which is neither stretched nor repeated over the cell.
    EXPECT_EQ(shownCell.pixelColor(30, 30), ui::toQColor(brown));
}

INSTANTIATE_TEST_SUITE_P(, GamesPictureKind,
                         ::testing::Values(KindRow{"Bmp", "a.bmp", pictures::bmp}, KindRow{"BmpUpper", "A.BMP", pictures::bmp},
                                           KindRow{"Ico", "a.ico", pictures::ico}, KindRow{"IcoUpper", "A.ICO", pictures::ico},
                                           KindRow{"Wmf", "a.wmf", pictures::wmf}, KindRow{"WmfUpper", "A.WMF", pictures::wmf},
                                           KindRow{"Emf", "a.emf", pictures::emf}, KindRow{"EmfMixed", "A.Emf", pictures::emf}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Games, TheDefaultPictureMissingGivesTheBoxThenANormalStart)
{
    // Nothing is stored here, so the next start looks for the default picture.
    QFile::remove(sandbox.appDir() + QStringLiteral("skins/normal/clear.bmp"));
    restart();
    EXPECT_EQ(errors, QStringList{QStringLiteral("Cannot open file \"%1skins/normal/clear.bmp\". No such file or directory.")
                                      .arg(sandbox.appDir())});
    // The windows after the games panel were created all the same.
    ASSERT_NE(Form6, nullptr);
    EXPECT_TRUE(Form4->img1->Picture()->Empty());
    openAndWait();
    // An empty cell shows the window colour and, as the click below checks, still closes the
    // window.
    EXPECT_EQ(shown(Form4->img1).pixelColor(25, 25), ui::toQColor(brown));
    click(Form4->img1);
    EXPECT_FALSE(Form4->Visible());
}

TEST_F(Games, APictureIsCutOffAtTheCellOrSitsAtItsTopLeftOnTheWindowColour)
{
    // Larger than the cell both ways. A scaled or centred picture would put white in the cell's
    // last column, where the blue one is expected. The red pixel at (50, 10) would land on (0, 10)
    // of img2 if the picture spilled over.
    QImage big(80, 70, QImage::Format_RGB32);
    big.fill(Qt::white);
    for (int y = 0; y < 70; ++y)
        big.setPixelColor(49, y, Qt::blue);  // the cell's last column
    big.setPixelColor(50, 10, Qt::red);      // just beyond it
    big.save(sandbox.path(QStringLiteral("app/big.bmp")), "BMP");
    restartWith(QStringLiteral("big.bmp"), QStringLiteral("1"));
    ASSERT_TRUE(errors.isEmpty());
    openAndWait();
    QImage cell = shown(Form4->img1);
    EXPECT_EQ(cell.size(), QSize(50, 50));
    EXPECT_EQ(cell.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(cell.pixelColor(49, 49), QColor(Qt::blue));
    // Nothing of it spills into the next cell.
    EXPECT_EQ(shown(Form4->img2).pixelColor(0, 10), ui::toQColor(brown));

    sandbox.writeFile(QStringLiteral("app/small.bmp"), pictures::bmp());
    restartWith(QStringLiteral("small.bmp"), QStringLiteral("1"));
    openAndWait();
    cell = shown(Form4->img1);
    // The drawing is 20 x 10, so (19, 9) is its last pixel, and (20, 0) and (0, 10) are the first
    // ones outside it.
    EXPECT_EQ(cell.pixelColor(0, 0), pictures::left);
    EXPECT_EQ(cell.pixelColor(19, 9), pictures::right);
    EXPECT_EQ(cell.pixelColor(20, 0), ui::toQColor(brown));
    EXPECT_EQ(cell.pixelColor(0, 10), ui::toQColor(brown));
}

TEST_F(Games, OpeningSlidesTheWindowInFromTheRightEdgeTwoPixelsATick)
{
    Form1->b4Click(Form1->b4);
    EXPECT_TRUE(Form4->Visible());
    EXPECT_TRUE(Form4->Timer1->Enabled());
    EXPECT_EQ(Form4->Left(), 1024);
    EXPECT_EQ(Form4->Top(), 150);
    const int width = Form4->Width();
    // One tick short of the end. With an outer width of 100, 49 ticks give 926, still right of
    // 924, and the next tick gives 924. With 101, 50 ticks give 924, still right of 923, so one
    // more step is taken, to 922.
    ticks((width + 1) / 2 - 1);
    EXPECT_EQ(Form4->Left(), 1024 - 2 * ((width + 1) / 2 - 1));
    EXPECT_GT(Form4->Left(), 1024 - width);
    ticks(1);
    EXPECT_EQ(Form4->Left(), slideEnd());
    ticks(20);
    EXPECT_EQ(Form4->Left(), slideEnd());
    EXPECT_EQ(Form4->Top(), 150);
    EXPECT_TRUE(Form4->Timer1->Enabled());  // never switched off
}

TEST_F(Games, AnOddOuterWidthStopsOnePixelInside)
{
    // The outer width may include a frame of unknown size, so two client widths one apart are
    // used: one of them gives an odd outer width. The window is never opened here, as the handler
    // moves it hidden too.
    for (int clientWidth : {100, 101}) {
        Form4->setClientSize(clientWidth, 550);
        Form4->setLeft(1024);
        const int width = Form4->Width();
        ticks((width + 1) / 2);
        EXPECT_EQ(Form4->Left(), 1024 - width - width % 2) << "outer width " << width;
        // Flush with the edge exactly when the width is even: 924 + 100 is 1024, but 922 + 101 is
        // 1023.
        EXPECT_EQ(width % 2 == 0, Form4->Left() + width == 1024) << "outer width " << width;
    }
}

TEST_F(Games, B4WhileShownJumpsBackAndSlidesInAgain)
{
    Form1->b4Click(Form1->b4);
    // More than enough ticks: up to 200 pixels of travel for a window about 100 wide, and the
    // surplus ones change nothing.
    ticks(100);
    ASSERT_EQ(Form4->Left(), slideEnd());
    // Moved down as well, to show that b4 resets the top and not just the left.
    Form4->setTop(300);
    Form1->b4Click(Form1->b4);
    EXPECT_EQ(Form4->Left(), 1024);
    EXPECT_EQ(Form4->Top(), 150);
    EXPECT_TRUE(Form4->Visible());
    ticks(1);
    EXPECT_EQ(Form4->Left(), 1022);
}

TEST_F(Games, AfterTheSlideTheWindowIsPulledBackFromBeyondTheEdgeShownOrHidden)
{
    Form1->b4Click(Form1->b4);
    ticks(100);
    // Dragged partly off the right edge.
    Form4->setLeft(slideEnd() + 30);
    ticks(1);
    EXPECT_EQ(Form4->Left(), slideEnd() + 28);
    // The remaining 28 pixels at two a tick.
    ticks(14);
    EXPECT_EQ(Form4->Left(), slideEnd());
    // Hidden, it is pulled back all the same.
    Form4->Close();
    Form4->setLeft(slideEnd() + 10);
    ticks(1);
    EXPECT_EQ(Form4->Left(), slideEnd() + 8);
    ticks(4);
    EXPECT_EQ(Form4->Left(), slideEnd());
    // Dragged further left, it stays where it is put.
    Form1->b4Click(Form1->b4);
    ticks(100);
    // The handler moves the window leftwards only while its right edge is beyond the screen's, and
    // never back to the right.
    Form4->setLeft(300);
    ticks(50);
    EXPECT_EQ(Form4->Left(), 300);
}

TEST_F(Games, CellsFiveToTwentyTwoDoNothing)
{
    openAndWait();
    // The slide is finished first, so that the position has a settled value to compare after each
    // click.
    ticks(100);
    for (int n = 5; n <= TForm4::cellCount; ++n) {
        EXPECT_FALSE(Form4->cell(n)->OnClick) << "img" << n;
        click(Form4->cell(n));
        EXPECT_TRUE(Form4->Visible()) << "img" << n;
        EXPECT_EQ(Form4->Left(), slideEnd());
    }
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Games, AMissingGameSaysNothingAndTheWindowCloses)
{
    // These cells start a game and close the window, so it is opened again for each. No game is
    // found at its path here, and that must give neither an error box nor a message.
    for (int n : {2, 3, 4}) {
        openAndWait();
        click(Form4->cell(n));
        EXPECT_FALSE(Form4->Visible()) << "img" << n;
    }
    openAndWait();
    click(Form4->img1);
    EXPECT_FALSE(Form4->Visible());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Games, TheGamesRunNothingFromAFolderHoldingTheirPathsAsRelativeFiles)
{
    StartedPrograms started(sandbox);
    const QByteArray waiter = started.waiter();
    const QStringList games = {QStringLiteral("D:/Мои документы/Игры н/GTA - Vice City/gta-lcya.exe"),
                               QStringLiteral("C:/Личность/Игрушки/Rayman Raving Rabbids/CheckApplication.exe"),
                               QStringLiteral("C:/Личность/Игрушки/Герои 5/bin/H5_Game.exe")};
    for (const QString& game : games)
        sandbox.writeFile(QStringLiteral("work/") + game, waiter, true);
    // A shell would split the line at its blanks and start these instead.
    sandbox.writeFile(QStringLiteral("work/D:\\Мои"), waiter, true);
    sandbox.writeFile(QStringLiteral("work/C:\\Личность\\Игрушки\\Герои"), waiter, true);
    // The working folder belongs to the whole process, so it is put back below for the tests that
    // follow.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(sandbox.path(QStringLiteral("work")));

    // A start is reported only once the program has been executed, so it would be seen here.
    for (int n : {2, 3, 4}) {
        Form1->b4Click(Form1->b4);
        Form4->cell(n)->OnClick(Form4->cell(n));
        EXPECT_FALSE(Form4->Visible());
    }
    EXPECT_TRUE(started.running().isEmpty());
    // The files themselves run when named as files of this folder.
    EXPECT_GT(sys::startProgram(QStringLiteral("./") + games[0]), 0);
    // The counter-check: without it, the empty list above could merely mean that these files
    // cannot run at all.
    EXPECT_FALSE(started.running().isEmpty());

    QDir::setCurrent(oldCwd);
    // The started program runs until it is released; waiting for its end keeps it from outliving
    // the test.
    started.release();
    EXPECT_TRUE(waitFor([&] { return started.running().isEmpty(); }));
    EXPECT_TRUE(errors.isEmpty());
}

} // namespace
