#include "Wait.h"

#include "ui/Application.h"
#include "ui/Form.h"
#include "ui/Image.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ui;

namespace {

class Window : public TForm {
public:
    Window(TBorderStyle border, int left, int top, int w, int h)
    {
        setBorderStyle(border);
        setClientSize(w, h);
        setLeft(left);
        setTop(top);
        OnPaint = [this](TObject*) { ++paints; };
        OnHide = [this](TObject*) { ++hides; };
    }
    int paints = 0;
    int hides = 0;
};

class FormTest : public ::testing::Test {
protected:
    TApplication app;
    template <class... A>
    Window* create(A... args)
    {
        auto* w = new Window(args...);
        windows.emplace_back(w);
        return w;
    }
    std::vector<std::unique_ptr<Window>> windows;
};

TEST_F(FormTest, ClosingASecondaryWindowOnlyHidesItAndRaisesItsHideEvent)
{
    Window* main = create(TBorderStyle::bsNone, 0, 0, 50, 50);
    main->setMainForm(true);
    Window* other = create(TBorderStyle::bsSingle, 100, 100, 80, 60);
    other->Show();
    other->Close();
    EXPECT_FALSE(other->Visible());
    EXPECT_EQ(other->hides, 1);
    EXPECT_FALSE(app.Terminated());
    // The window system's close box does the same.
    other->Show();
    other->widget()->close();
    EXPECT_FALSE(other->Visible());
    EXPECT_EQ(other->hides, 2);
    EXPECT_FALSE(app.Terminated());
    main->Close();
    EXPECT_TRUE(app.Terminated());
}

TEST_F(FormTest, PaintHandlersRunWhenTheWindowSystemAsksNeverInsideShowOrASetter)
{
    Window* w = create(TBorderStyle::bsNone, 10, 10, 60, 40);
    w->Show();
    w->setColor(RGB(1, 2, 3));
    w->setTop(20);
    EXPECT_EQ(w->paints, 0);
    EXPECT_TRUE(waitFor([&] { return w->paints >= 1; }));
}

TEST_F(FormTest, OuterGeometryKeepsNegativeAndOffScreenPositions)
{
    Window* w = create(TBorderStyle::bsNone, 853, 170, 250, 78);
    w->DoCreate();
    w->setTop(-108);
    w->setLeft(5000);
    EXPECT_EQ(w->Top(), -108);
    EXPECT_EQ(w->Left(), 5000);
    EXPECT_EQ(w->Width(), 250);
    EXPECT_EQ(w->Height(), 78);
    w->setLeft(242);
    w->Show();
    // Still there once the window system has shown it.
    ASSERT_TRUE(waitFor([&] { return w->paints >= 1; }));
    EXPECT_EQ(w->Top(), -108);
}

TEST_F(FormTest, SizesBeyondWhatAWindowCanHoldAreBounded)
{
    Window* w = create(TBorderStyle::bsNone, 0, 0, 250, 78);
    w->setWidth(-5);
    w->setHeight(2000000000);
    EXPECT_EQ(w->Width(), 0);
    EXPECT_EQ(w->Height(), 2 * 768);  // twice the screen's height
    w->Show();
    // Nothing 0 wide is ever exposed: handle what the showing has set going, then resize.
    QCoreApplication::processEvents();
    w->setHeight(26);
    EXPECT_EQ(w->Height(), 26);
}

TEST_F(FormTest, SingleBorderWindowsHaveAFixedSize)
{
    Window* w = create(TBorderStyle::bsSingle, 0, 0, 218, 157);
    EXPECT_EQ(w->widget()->minimumSize(), QSize(218, 157));
    EXPECT_EQ(w->widget()->maximumSize(), QSize(218, 157));
}

TEST_F(FormTest, ShowingAMinimisedWindowBringsItBack)
{
    Window* w = create(TBorderStyle::bsSingle, 100, 100, 200, 100);
    w->DoCreate();
    w->Show();
    w->widget()->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(w->widget()->isMinimized());
    w->Show();
    EXPECT_FALSE(w->widget()->isMinimized());
    EXPECT_TRUE(w->Visible());
}

TEST_F(FormTest, AWindowDesignedOffTheScreenIsMovedOnAtItsFirstShowing)
{
    Window* painter = create(TBorderStyle::bsSingle, 1054, 717, 218, 157);
    painter->DoCreate();
    painter->Show();
    EXPECT_EQ(painter->Left(), 1024 - 218);
    EXPECT_EQ(painter->Top(), 768 - 157);

    Window* clock = create(TBorderStyle::bsNone, 1074, 115, 177, 100);
    clock->DoCreate();
    clock->Show();
    EXPECT_EQ(clock->Left(), 1024 - 177);
    EXPECT_EQ(clock->Top(), 115);

    // Mostly on the screen: left where it was designed.
    Window* games = create(TBorderStyle::bsSingle, 1016 - 60, 150, 100, 550);
    games->DoCreate();
    games->Show();
    EXPECT_EQ(games->Left(), 956);
}

TEST_F(FormTest, PositionsThatHandlersSetAreNeverChanged)
{
    Window* w = create(TBorderStyle::bsSingle, 1054, 717, 218, 157);
    w->DoCreate();
    w->setLeft(1024);
    w->Show();
    EXPECT_EQ(w->Left(), 1024);
    EXPECT_EQ(w->Top(), 717);
}

TEST_F(FormTest, TheMainWindowIsNeverMovedOntoTheScreen)
{
    Window* w = create(TBorderStyle::bsNone, 853, 170, 250, 78);
    w->setMainForm(true);
    w->setTop(-108);
    w->DoCreate();
    w->Show();
    EXPECT_EQ(w->Top(), -108);
}

// A borderless 40 × 20 window of the key colour, keyed, with a 10 × 10 orange picture at
// (left, top) whose pixel (5, 5) is of the key colour when keyedDot.
TImage* keyedWindowWithPicture(Window* w, TColor key, int left, int top, bool keyedDot)
{
    w->setColor(key);
    TImage* img = w->make<TImage>(w);
    img->SetBounds(left, top, 10, 10);
    QImage pic(10, 10, QImage::Format_RGB32);
    pic.fill(QColor(255, 85, 0));
    if (keyedDot)
        pic.setPixelColor(5, 5, toQColor(key));
    img->Picture()->setImage(pic);
    w->setTransparentColor(true);
    w->setTransparentColorValue(key);
    return img;
}

TEST_F(FormTest, PixelsOfTheKeyColourAreCutOutOfTheWindow)
{
    Window* w = create(TBorderStyle::bsNone, 0, 0, 40, 20);
    TImage* img = keyedWindowWithPicture(w, 889739, 0, 0, true);
    w->Show();
    ASSERT_TRUE(waitFor([&] { return !w->widget()->mask().isEmpty(); }));
    const QRegion mask = w->widget()->mask();
    EXPECT_TRUE(mask.contains(QPoint(1, 1)));
    EXPECT_FALSE(mask.contains(QPoint(5, 5)));
    EXPECT_FALSE(mask.contains(QPoint(30, 10)));

    // A repaint keeps them cut out, and a picture moved onto a cut-out part shows there.
    img->setLeft(25);
    const int paints = w->paints;
    w->Repaint();
    ASSERT_TRUE(waitFor([&] { return w->paints > paints && w->widget()->mask() != mask; }));
    const QRegion after = w->widget()->mask();
    EXPECT_FALSE(after.contains(QPoint(1, 1)));
    EXPECT_FALSE(after.contains(QPoint(30, 10)));
    EXPECT_TRUE(after.contains(QPoint(26, 1)));
}

// Cut to its key when it is shown, before any event: a compositing manager decides on a shadow
// when the window maps, and draws one behind the whole rectangle of a window not yet shaped.
TEST_F(FormTest, AColourKeyedWindowIsCutToItsKeyBeforeItIsMapped)
{
    Window* w = create(TBorderStyle::bsNone, 0, 0, 40, 20);
    TImage* img = keyedWindowWithPicture(w, 0, 5, 5, false);
    // The second showing after the picture moved while the window was hidden.
    for (int left : {5, 25}) {
        img->setLeft(left);
        w->Show();
        const QRegion mask = w->widget()->mask();
        EXPECT_TRUE(mask.contains(QPoint(left + 1, 6))) << "picture at " << left;
        EXPECT_FALSE(mask.contains(QPoint(1, 1))) << "picture at " << left;
        EXPECT_FALSE(mask.contains(QPoint(left == 5 ? 30 : 10, 10))) << "picture at " << left;
        w->Hide();
    }
}

// On a real X server with a window manager (vorn.ui.FormPlacement* run these): the manager has
// the last word on where a framed window goes, and the window reports the place it really has.
class FormPlacement : public FormTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager; vorn.ui.FormPlacement* run these on Xvfb";
    }
    // The frame's left and top as the X server has them: the client's place less the frame.
    static QPoint framePlace(Window* w)
    {
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w->widget()->winId())});
        if (!info.waitForFinished(5000))
            return {};
        const QString out = QString::fromLocal8Bit(info.readAllStandardOutput());
        const auto number = [&](const char* label) {
            return QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(out).captured(1).toInt();
        };
        const QMargins frame = w->widget()->windowHandle()->frameMargins();
        return {number("Absolute upper-left X") - frame.left(), number("Absolute upper-left Y") - frame.top()};
    }
    static bool framed(Window* w) { return w->Height() > w->ClientHeight(); }
};

TEST_F(FormPlacement, AFramedWindowPlacedBeyondTheRightEdgeSaysWhereTheManagerKeepsIt)
{
    Window* w = create(TBorderStyle::bsSingle, 1016, 150, 100, 550);
    w->DoCreate();
    w->setLeft(Screen->Width());
    w->setTop(150);
    w->Show();
    // Where the manager first put it (fluxbox: where it finds room), then at the Top asked.
    ASSERT_TRUE(waitFor([&] { return framed(w) && w->Top() == 150 && QPoint(w->Left(), w->Top()) == framePlace(w); }))
        << w->Left() << "," << w->Top();
    // openbox keeps a part of a managed window on the screen, icewm and kwin all of it; fluxbox
    // lets it go where it was asked.
    EXPECT_LE(w->Left(), Screen->Width());
    const QPoint kept(w->Left(), w->Top());

    // Asked again to go further off, the window says where it is, not where it was asked to be.
    for (int left : {Screen->Width() + 50, kept.x() + 1}) {
        w->setLeft(left);
        EXPECT_TRUE(waitFor([&] { return QPoint(w->Left(), w->Top()) == framePlace(w) && w->Left() <= left; }))
            << "asked for " << left << ", says " << w->Left() << ", is at " << framePlace(w).x();
    }

    // A place on the screen is taken as it is asked for.
    w->setLeft(Screen->Width() - w->Width() - 10);
    EXPECT_TRUE(waitFor([&] { return framePlace(w).x() == Screen->Width() - w->Width() - 10; }));
    EXPECT_EQ(w->Left(), Screen->Width() - w->Width() - 10);
    EXPECT_EQ(w->Top(), 150);
}

// A slide's first step may come before the window manager has placed a window just shown (a
// loaded machine): it moves the window sideways only.
TEST_F(FormPlacement, AStepBeforeTheManagerHasPlacedTheWindowKeepsItsTop)
{
    Window* w = create(TBorderStyle::bsSingle, 1016, 150, 100, 550);
    w->DoCreate();
    w->setLeft(Screen->Width());
    w->setTop(150);
    w->Show();
    w->setLeft(w->Left() - 2);  // no event handled since the showing
    EXPECT_EQ(w->Top(), 150);
    ASSERT_TRUE(waitFor([&] { return framed(w) && QPoint(w->Left(), w->Top()) == framePlace(w); }))
        << w->Left() << "," << w->Top();
    EXPECT_EQ(w->Top(), 150);
    EXPECT_LT(w->Left(), Screen->Width());
    // A step once it is placed goes from where the manager put it.
    const int placed = w->Left();
    w->setLeft(placed - 2);
    EXPECT_TRUE(waitFor([&] { return framePlace(w) == QPoint(placed - 2, 150); })) << framePlace(w).x() << "," << framePlace(w).y();
    EXPECT_EQ(QPoint(w->Left(), w->Top()), QPoint(placed - 2, 150));
}

// Shown at the right edge, as the games column is, with a step of its slide before the manager
// has placed it: every fresh window ends with its frame at the Top asked and its right edge at or
// beyond the screen's, whether the manager keeps new windows on the screen (icewm, kwin), a part
// of them (openbox), or puts them where it finds room (fluxbox).
TEST_F(FormPlacement, FreshWindowsShownAtTheRightEdgeEndAtTheTopAskedAndReachTheEdge)
{
    for (int run = 0; run < 40; ++run) {
        Window* w = create(TBorderStyle::bsSingle, 1016, 150, 100, 550);
        w->DoCreate();
        w->setLeft(Screen->Width());
        w->setTop(150);
        w->Show();
        w->setLeft(w->Left() - 2);
        ASSERT_TRUE(waitFor([&] { return framed(w) && QPoint(w->Left(), w->Top()) == framePlace(w); }))
            << "run " << run << ": says " << w->Left() << "," << w->Top() << ", is at " << framePlace(w).x() << ","
            << framePlace(w).y();
        const auto right = [&] {
            const QPoint at = framePlace(w);
            return at.y() == 150 && at.x() + w->Width() >= Screen->Width() && QPoint(w->Left(), w->Top()) == at;
        };
        EXPECT_TRUE(waitFor(right, 3000)) << "run " << run << ": at " << framePlace(w).x() << "," << framePlace(w).y();
        // and stays there while the manager answers what was asked meanwhile.
        EXPECT_FALSE(waitFor([&] { return !right(); }, 300))
            << "run " << run << ": moved to " << framePlace(w).x() << "," << framePlace(w).y();
        w->Hide();
        windows.clear();
    }
}

} // namespace
