#include "AnswerDialogs.h"
#include "VornApp.h"

#include "accessories/Unit3.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QWindow>
#include <unistd.h>

namespace {

const QColor brown(51, 17, 0);
const QColor orange(255, 85, 0);

// The painter's window, driven through the window system's input path as a hand would: the
// pointer moves to each point before it presses or releases there. Points are in the window's
// client coordinates; (80, 30) lies on Image1, (30, 95) on Button1, the rest is free area.
class Painter : public VornApp {
protected:
    void SetUp() override
    {
        VornApp::SetUp();
        Form3->Show();
        window = Form3->widget()->windowHandle();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitFor([&] { return window->isExposed(); }, 5000));
        QTest::mouseMove(window, QPoint(-50, -50));
    }
    void TearDown() override
    {
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            if (held & b)
                QTest::mouseRelease(window, b, {}, QPoint(200, 150));
        }
        VornApp::TearDown();
    }

    void press(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseMove(window, {x, y});
        QTest::mousePress(window, b, {}, {x, y});
        held |= b;
    }
    void release(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseMove(window, {x, y});
        QTest::mouseRelease(window, b, {}, {x, y});
        held &= ~b;
    }
    // (QTest takes the point (0, 0) for the window's centre.)
    void moveTo(int x, int y) { QTest::mouseMove(window, {x, y}); }
    void click(int x, int y)
    {
        press(x, y);
        release(x, y);
    }

    static const QImage& picture() { return Form3->Image1->Picture()->image(); }
    static QColor at(int x, int y) { return picture().pixelColor(x, y); }
    static int orangePixels()
    {
        int n = 0;
        for (int y = 0; y < picture().height(); ++y)
            for (int x = 0; x < picture().width(); ++x)
                n += at(x, y) == orange;
        return n;
    }
    // The pixels of a line from (x0, y0) up to, not including, (x1, y1), along a diagonal or an
    // axis: all orange, and the end point not.
    static void expectLine(int x0, int y0, int x1, int y1)
    {
        const int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
        for (int x = x0, y = y0; x != x1 || y != y1; x += dx, y += dy) {
            if (x >= 0 && x < 25 && y >= 0 && y < 25) {
                EXPECT_EQ(at(x, y), orange) << x << "," << y;
            }
        }
    }

    QWindow* window = nullptr;
    Qt::MouseButtons held;
};

TEST_F(Painter, TheFirstShowingIsASolidDarkBrownSquare)
{
    EXPECT_EQ(Form3->Caption(), QStringLiteral("Рисовалка"));
    EXPECT_EQ(QSize(Form3->ClientWidth(), Form3->ClientHeight()), QSize(218, 157));
    EXPECT_EQ(Form3->Image1->widget()->geometry(), QRect(72, 25, 25, 25));
    EXPECT_EQ(Form3->Button1->widget()->geometry(), QRect(24, 88, 75, 25));
    EXPECT_EQ(Form3->Button1->Caption(), QStringLiteral("Сохранить"));
    EXPECT_FALSE(Form3->drawing);
    ASSERT_EQ(picture().size(), QSize(25, 25));
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x)
            ASSERT_EQ(at(x, y), brown) << x << "," << y;
    // What the window shows at Image1's place, too.
    const QImage shown = Form3->widget()->grab().toImage();
    for (const QPoint p : {QPoint(72, 25), QPoint(96, 49), QPoint(84, 37)})
        EXPECT_EQ(shown.pixelColor(p), brown) << p.x() << "," << p.y();
    EXPECT_EQ(Form3->Image1->Canvas()->Pen()->Color(), 22015u);
}

TEST_F(Painter, ALeftStrokeDrawsAndMovesWithNoButtonHeldKeepDrawing)
{
    press(5, 5);
    moveTo(20, 20);
    release(20, 20);
    expectLine(5, 5, 20, 20);
    EXPECT_EQ(at(20, 20), brown);  // the end point itself stays undrawn
    EXPECT_EQ(orangePixels(), 15);
    EXPECT_TRUE(Form3->drawing);  // the window's own release ends nothing

    moveTo(20, 5);  // no button held, over the free area
    expectLine(20, 20, 20, 5);
    EXPECT_EQ(orangePixels(), 30);
}

TEST_F(Painter, APressFarOutsideTheSquareMovesThePenButDrawsNothingThere)
{
    press(150, 120);
    moveTo(170, 130);
    moveTo(100, 100);
    release(100, 100);
    EXPECT_EQ(orangePixels(), 0);
    EXPECT_EQ(Form3->Image1->Canvas()->PenPos(), QPoint(100, 100));
    moveTo(1, 1);  // a segment from the last point outside crosses the square
    expectLine(24, 24, 1, 1);
    EXPECT_EQ(at(1, 1), brown);
    EXPECT_EQ(orangePixels(), 23);
}

TEST_F(Painter, OnlyAReleaseThatImage1ReceivesEndsDrawing)
{
    const struct {
        const char* name;
        Qt::MouseButton button;
        bool drawingAfter;
    } rows[] = {
        {"a held left button released over Image1 goes to the window", Qt::LeftButton, true},
        {"a right press captures nothing: its release over Image1 reaches Image1", Qt::RightButton, false},
        {"nor does a middle press", Qt::MiddleButton, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Form3->drawing = false;
        press(5, 5, row.button);
        EXPECT_TRUE(Form3->drawing);
        moveTo(10, 5);
        moveTo(80, 30);
        release(80, 30, row.button);
        EXPECT_EQ(Form3->drawing, row.drawingAfter);
        EXPECT_EQ(at(5, 5), orange);  // every press on the free area draws
    }
}

TEST_F(Painter, AClickOnImage1EndsDrawingUntilTheNextPressOnTheFreeArea)
{
    press(2, 2);
    release(2, 2);
    click(80, 30);
    EXPECT_FALSE(Form3->drawing);
    const QImage before = picture();
    moveTo(20, 20);
    moveTo(3, 20);
    EXPECT_EQ(picture(), before);

    press(3, 10);
    release(3, 10);
    moveTo(10, 10);
    expectLine(3, 10, 10, 10);
}

TEST_F(Painter, MovesOverImage1OrTheButtonWithNoCaptureDrawNothing)
{
    press(2, 2);
    release(2, 2);
    moveTo(80, 30);  // Image1 takes the move
    moveTo(30, 95);  // and then the button
    EXPECT_EQ(orangePixels(), 0);
    EXPECT_TRUE(Form3->drawing);
    // The pen still stands where the window last saw the pointer.
    EXPECT_EQ(Form3->Image1->Canvas()->PenPos(), QPoint(2, 2));
}

TEST_F(Painter, ASecondPressStartsANewStrokeAtThePressedPoint)
{
    press(2, 2);
    moveTo(2, 10);
    release(2, 10);
    // A hand reaching (20, 2) with drawing on draws its way there, as any move over the free area
    // does. The press itself only moves the pen: delivered where the last move was elsewhere, it
    // adds no line.
    Form3->FormMouseDown(Form3, ui::TMouseButton::mbLeft, {}, 20, 2);
    EXPECT_EQ(orangePixels(), 8);
    moveTo(20, 10);
    expectLine(2, 2, 2, 10);
    expectLine(20, 2, 20, 10);
    EXPECT_EQ(orangePixels(), 16);
    for (int x = 3; x < 20; ++x)
        EXPECT_EQ(at(x, 10), brown) << x;
}

TEST_F(Painter, HidingAndShowingKeepsTheDrawingAndTheStroke)
{
    press(2, 2);
    moveTo(12, 2);
    release(12, 2);
    Form3->Close();
    EXPECT_FALSE(Form3->Visible());
    EXPECT_FALSE(app->Terminated());
    Form3->Show();
    ASSERT_TRUE(waitFor([&] { return window->isExposed(); }, 5000));
    EXPECT_TRUE(Form3->drawing);
    expectLine(2, 2, 12, 2);
    moveTo(12, 12);
    expectLine(12, 2, 12, 12);
}

class PainterSave : public Painter {
protected:
    // Answers the save dialog with these names in turn, or cancels when the name is empty, and
    // notes what each opening offered.
    void answer(QStringList names)
    {
        answerDialogs<ui::TSaveDialog>(*app, [this, names](ui::TSaveDialog& d) mutable {
            offered << d.FileName();
            filters << d.Filter();
            const QString name = names.takeFirst();
            if (name.isEmpty())
                return false;
            d.setFileName(name);
            return true;
        });
    }
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QImage asBmp(const QString& path)
    {
        return QImage::fromData(readAll(path), "bmp").convertToFormat(QImage::Format_RGB32);
    }
    void drawSomething()
    {
        press(1, 1);
        moveTo(1, 20);
        release(1, 20);
    }

    QStringList offered;
    QStringList filters;
};

TEST_F(PainterSave, SavesA25By25BitmapUnderExactlyTheNameGiven)
{
    drawSomething();
    const QString ico = sandbox.path(QStringLiteral("x.ico"));
    const QString bare = sandbox.path(QStringLiteral("x"));
    answer({ico, bare});
    click(30, 95);
    click(30, 95);
    EXPECT_EQ(errors, QStringList());
    for (const QString& path : {ico, bare}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(readAll(path).startsWith("BM"));
        EXPECT_EQ(asBmp(path).size(), QSize(25, 25));
        EXPECT_EQ(asBmp(path), picture());
    }
    EXPECT_FALSE(QFile::exists(bare + QStringLiteral(".bmp")));
    EXPECT_EQ(QDir(sandbox.root()).entryList({QStringLiteral("x*")}, QDir::Files), QStringList({"x", "x.ico"}));
    // No filter, and the name chosen last time is offered again.
    EXPECT_EQ(offered, QStringList({QString(), ico}));
    EXPECT_EQ(filters, QStringList({QString(), QString()}));
}

TEST_F(PainterSave, SavingOverAFileReplacesItAndCancellingWritesNothing)
{
    const QString path = sandbox.writeFile(QStringLiteral("icon.bmp"), QByteArray(5000, 'x'));
    answer({path, QString()});
    click(30, 95);
    EXPECT_EQ(readAll(path).size(), QFile(path).size());
    EXPECT_EQ(asBmp(path), picture());
    drawSomething();
    const QByteArray saved = readAll(path);
    click(30, 95);  // cancelled
    EXPECT_EQ(readAll(path), saved);
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(offered, QStringList({QString(), path}));
}

TEST_F(PainterSave, AFolderThatCannotBeWrittenGivesTheBoxAndKeepsThePicture)
{
    // Permissions do not stop the superuser; the system's own folder of kernel objects does.
    QString folder = sandbox.path(QStringLiteral("locked"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (geteuid() == 0)
        folder = QStringLiteral("/sys");
    const QString path = folder + QStringLiteral("/icon.bmp");
    const QString missing = sandbox.path(QStringLiteral("no such folder/icon.bmp"));
    drawSomething();
    const QImage before = picture();
    answer({path, missing});
    click(30, 95);
    click(30, 95);
    EXPECT_EQ(errors, QStringList({QStringLiteral("Cannot create file \"%1\". Permission denied.").arg(path),
                                   QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(missing)}));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(picture(), before);
    EXPECT_TRUE(Form3->Visible());
    QFile::setPermissions(sandbox.path(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
