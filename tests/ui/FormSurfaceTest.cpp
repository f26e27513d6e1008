#include "Wait.h"

#include "ui/Application.h"
#include "ui/Form.h"
#include "ui/Graphics.h"
#include "ui/Image.h"
#include "ui/Label.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace ui;

namespace {

const QColor yellow(255, 255, 0);
const QColor brown(51, 17, 0);
const QColor orange(255, 85, 0);

// What a window shows: its surface as the window system has it, not a fresh painting.
QImage shownBy(const QWidget* widget)
{
    return widget->screen()->grabWindow(widget->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

class Window : public TForm {
public:
    Window()
    {
        setBorderStyle(TBorderStyle::bsNone);
        // Wider than the 40 x 40 face, so one horizontal stroke can cross the face and the black
        // ground beside it.
        setClientSize(177, 100);
        setLeft(100);
        setTop(100);
        setColor(clBlack);
        face = make<TImage>(this);
        face->SetBounds(0, 0, 40, 40);
        QImage pic(40, 40, QImage::Format_RGB32);
        pic.fill(brown);
        face->Picture()->setImage(pic);
        // The waits and the check that a stroke needs no painting compare this count with an
        // earlier reading.
        OnPaint = [this](TObject*) { ++paints; };
    }
    TImage* face;
    int paints = 0;
};

class FormSurfaceTest : public ::testing::Test {
protected:
    // Declared before the form, so it is constructed first and destroyed last.
    TApplication app;
    Window w;

    QImage surface() const { return shownBy(w.widget()); }
    void showAndWaitForPaint()
    {
        const int before = w.paints;
        w.Show();
        ASSERT_TRUE(waitFor([&] { return w.paints > before && w.widget()->windowHandle()->isExposed(); }));
        QCoreApplication::processEvents();
    }
    void repaintAndWait()
    {
        const int before = w.paints;
        w.Repaint();
        ASSERT_TRUE(waitFor([&] { return w.paints > before; }));
    }
    void stroke()
    {
        TCanvas* c = w.Canvas();
        c->Pen()->setColor(RGB(255, 255, 0));
        c->MoveTo(20, 20);
        c->LineTo(100, 20);  // over the face, then over the ground
    }
};

TEST_F(FormSurfaceTest, StrokesShowAtOnceOnTopOfWhatTheWindowShows)
{
    showAndWaitForPaint();
    const int paints = w.paints;
    stroke();
    const QImage shown = surface();
    EXPECT_EQ(shown.pixelColor(20, 20), yellow);  // over the face picture
    EXPECT_EQ(shown.pixelColor(60, 20), yellow);  // over the ground
    EXPECT_EQ(shown.pixelColor(99, 20), yellow);
    EXPECT_EQ(shown.pixelColor(100, 20), QColor(Qt::black));  // the end point stays undrawn
    EXPECT_EQ(shown.pixelColor(20, 21), brown);
    EXPECT_EQ(w.Canvas()->PenPos(), QPoint(100, 20));
    EXPECT_EQ(w.paints, paints);  // no painting is involved

    // A rectangle, and a line of no length that draws nothing.
    w.Canvas()->Brush()->setColor(RGB(255, 85, 0));
    // The right and bottom bounds are exclusive: columns 120 to 129, rows 50 to 59. The pen is
    // still yellow from stroke().
    w.Canvas()->Rectangle(120, 50, 130, 60);
    w.Canvas()->MoveTo(150, 80);
    w.Canvas()->LineTo(150, 80);
    const QImage after = surface();
    EXPECT_EQ(after.pixelColor(120, 50), yellow);
    EXPECT_EQ(after.pixelColor(129, 59), yellow);
    EXPECT_EQ(after.pixelColor(125, 55), orange);
    EXPECT_EQ(after.pixelColor(130, 60), QColor(Qt::black));
    EXPECT_EQ(after.pixelColor(150, 80), QColor(Qt::black));
}

TEST_F(FormSurfaceTest, ARepaintWipesTheStrokes)
{
    showAndWaitForPaint();
    stroke();
    // Without this check the test would also pass if the stroke had never been drawn.
    ASSERT_EQ(surface().pixelColor(60, 20), yellow);
    repaintAndWait();
    const QImage shown = surface();
    EXPECT_EQ(shown.pixelColor(20, 20), brown);
    EXPECT_EQ(shown.pixelColor(60, 20), QColor(Qt::black));
}

TEST_F(FormSurfaceTest, ANewShowingWipesTheStrokes)
{
    showAndWaitForPaint();
    stroke();
    ASSERT_EQ(surface().pixelColor(60, 20), yellow);
    w.Hide();
    showAndWaitForPaint();
    EXPECT_EQ(surface().pixelColor(60, 20), QColor(Qt::black));
}

TEST_F(FormSurfaceTest, StrokesDrawnWhileHiddenLeaveNothing)
{
    showAndWaitForPaint();
    w.Hide();
    stroke();
    EXPECT_EQ(w.Canvas()->PenPos(), QPoint(100, 20));  // the pen still moves
    showAndWaitForPaint();
    EXPECT_EQ(surface().pixelColor(60, 20), QColor(Qt::black));
    // Never shown at all: nothing to draw on, and nothing breaks.
    Window never;
    never.Canvas()->LineTo(50, 50);
}

class KeyedSurfaceTest : public FormSurfaceTest {
protected:
    void SetUp() override
    {
        w.setTransparentColor(true);
        w.setTransparentColorValue(clBlack);
        showAndWaitForPaint();
        // An empty mask means that none is set, so wait for one before asking what it leaves out.
        ASSERT_TRUE(waitFor([&] { return !mask().isEmpty(); }));
        ASSERT_FALSE(mask().contains(QPoint(60, 20)));
    }
    QRegion mask() const { return w.widget()->mask(); }
};

TEST_F(KeyedSurfaceTest, StrokePixelsThatAreNotTheKeyColourJoinTheMask)
{
    stroke();
    // No event is handled since the stroke, so the drawing itself must have updated the mask.
    EXPECT_TRUE(mask().contains(QPoint(20, 20)));
    EXPECT_TRUE(mask().contains(QPoint(60, 20)));
    EXPECT_TRUE(mask().contains(QPoint(99, 20)));
    EXPECT_FALSE(mask().contains(QPoint(100, 20)));
    EXPECT_FALSE(mask().contains(QPoint(60, 21)));
}

TEST_F(KeyedSurfaceTest, StrokesInTheKeyColourCutThrough)
{
    w.Canvas()->Pen()->setColor(clBlack);
    // Cuts x = 0 to 29 out of the face on row 10; x = 35 lies beyond the line but still on the
    // face.
    w.Canvas()->MoveTo(0, 10);
    w.Canvas()->LineTo(30, 10);
    EXPECT_FALSE(mask().contains(QPoint(10, 10)));
    EXPECT_TRUE(mask().contains(QPoint(10, 11)));
    EXPECT_TRUE(mask().contains(QPoint(35, 10)));
}

TEST_F(KeyedSurfaceTest, ARepaintTakesTheStrokesOutOfTheMaskAgain)
{
    stroke();
    ASSERT_TRUE(mask().contains(QPoint(60, 20)));
    repaintAndWait();
    // The paint count only tells that OnPaint has run; the mask may follow later, hence a second
    // wait.
    EXPECT_TRUE(waitFor([&] { return !mask().contains(QPoint(60, 20)); }));
    EXPECT_TRUE(mask().contains(QPoint(20, 20)));  // the face is still there
}

TEST_F(KeyedSurfaceTest, ARepaintOfOneControlWipesTheStrokesThereAlone)
{
    // A repaint of the face alone refreshes the mask; the stroke beside the face stays.
    stroke();
    const int before = w.paints;
    w.face->widget()->update();
    // This relies on the form's OnPaint running even when only the face is asked to update.
    ASSERT_TRUE(waitFor([&] { return w.paints > before; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(mask().contains(QPoint(60, 20)));
    EXPECT_EQ(surface().pixelColor(60, 20), yellow);
    EXPECT_EQ(surface().pixelColor(20, 20), brown);
}

TEST_F(KeyedSurfaceTest, ANewPictureThatCoversItsControlRepaintsThatControlAlone)
{
    stroke();
    const int paints = w.paints;
    QImage pic(40, 40, QImage::Format_RGB32);
    pic.fill(orange);
    w.face->Picture()->setImage(pic);
    ASSERT_TRUE(waitFor([&] { return surface().pixelColor(20, 20) == orange; }));  // the stroke wiped there
    QCoreApplication::processEvents();
    EXPECT_EQ(w.paints, paints);  // the window itself did not paint
    EXPECT_EQ(surface().pixelColor(60, 20), yellow);
    EXPECT_TRUE(mask().contains(QPoint(60, 20)));
    EXPECT_TRUE(mask().contains(QPoint(10, 10)));

    // A picture with pixels of the key colour is cut out there, and shows again where it has none.
    pic.setPixelColor(10, 10, Qt::black);
    w.face->Picture()->setImage(pic);
    EXPECT_TRUE(waitFor([&] { return !mask().contains(QPoint(10, 10)); }));
    EXPECT_TRUE(mask().contains(QPoint(11, 10)));
    pic.fill(brown);
    w.face->Picture()->setImage(pic);
    EXPECT_TRUE(waitFor([&] { return mask().contains(QPoint(10, 10)) && surface().pixelColor(10, 10) == brown; }));
}

// A new picture is shown at once without a repaint, and what lies above it ends as a repaint of
// the control would leave it: a control above that reaches into it (the panel's buttons overlap
// by a column) stays on top, whether it covers it opaquely (a picture) or not (a caption), and a
// stroke there is wiped.
TEST_F(FormSurfaceTest, ANewPictureUnderOtherControlsEndsAsARepaintOfItWould)
{
    TImage* upper = w.make<TImage>(&w);
    upper->SetBounds(39, 0, 20, 20);
    QImage pic(20, 20, QImage::Format_RGB32);
    pic.fill(orange);
    upper->Picture()->setImage(pic);
    TLabel* caption = w.make<TLabel>(&w);
    caption->SetBounds(30, 30, 0, 0);
    caption->setFontColor(RGB(255, 85, 0));
    caption->setCaption(QStringLiteral("48"));
    showAndWaitForPaint();
    w.Canvas()->Pen()->setColor(RGB(255, 0, 255));
    w.Canvas()->MoveTo(39, 2);
    w.Canvas()->LineTo(39, 8);
    ASSERT_TRUE(waitFor([&] { return surface().pixelColor(39, 5) == QColor(Qt::magenta); }));
    const QImage captionBefore = surface().copy(caption->widget()->geometry());
    const int paints = w.paints;
    QImage lit(40, 40, QImage::Format_RGB32);
    lit.fill(yellow);
    w.face->Picture()->setImage(lit);
    ASSERT_TRUE(waitFor([&] { return surface().pixelColor(20, 20) == yellow; }));
    const QImage shown = surface();
    EXPECT_EQ(shown.pixelColor(39, 10), orange);
    EXPECT_EQ(shown.pixelColor(39, 5), orange);
    EXPECT_EQ(shown.pixelColor(39, 25), yellow);
    EXPECT_EQ(shown.copy(caption->widget()->geometry()), captionBefore);
    EXPECT_EQ(w.paints, paints);
    repaintAndWait();
    QCoreApplication::processEvents();
    EXPECT_EQ(surface(), shown);
}

// A keyed window whose caption changes and on which strokes are drawn, as the clock's tick does.
class Captioned : public Window {
public:
    explicit Captioned(int top)
    {
        setTop(top);
        setTransparentColor(true);
        setTransparentColorValue(clBlack);
        caption = make<TLabel>(this);
        caption->SetBounds(60, 40, 0, 0);
        caption->setFontColor(RGB(255, 85, 0));
        caption->setCaption(QStringLiteral("11"));
    }
    TLabel* caption;
    void tick()
    {
        caption->setCaption(QStringLiteral("48"));
        Canvas()->Pen()->setColor(RGB(255, 255, 0));
        Canvas()->MoveTo(30, 80);
        Canvas()->LineTo(170, 80);  // over the face, then over the ground
    }
};

// The caption and the strokes of one pass of the event loop are keyed together: the window ends
// with the mask and the pixels that the same changes give in two passes.
TEST_F(FormSurfaceTest, ACaptionAndStrokesInOnePassEndAsInTwoPasses)
{
    Captioned one(100), two(300);
    for (Captioned* c : {&one, &two}) {
        c->Show();
        ASSERT_TRUE(waitFor([&] { return c->widget()->windowHandle()->isExposed() && !c->widget()->mask().isEmpty(); }));
    }
    QCoreApplication::processEvents();
    const QRegion maskBefore = one.widget()->mask();
    ASSERT_EQ(maskBefore, two.widget()->mask());
    const auto shot = [](Captioned& c) { return shownBy(c.widget()); };
    const QRect digits(60, 40, 30, 20);
    const QImage digitsBefore = shot(two).copy(digits);

    one.tick();
    // The other window's caption is shown before its strokes are drawn.
    two.caption->setCaption(QStringLiteral("48"));
    ASSERT_TRUE(waitFor([&] { return shot(two).copy(digits) != digitsBefore; }));
    QCoreApplication::processEvents();
    two.Canvas()->Pen()->setColor(RGB(255, 255, 0));
    two.Canvas()->MoveTo(30, 80);
    two.Canvas()->LineTo(170, 80);

    EXPECT_TRUE(waitFor([&] { return one.widget()->mask() == two.widget()->mask() && shot(one) == shot(two); }));
    EXPECT_TRUE(one.widget()->mask().contains(QPoint(100, 80)));
    EXPECT_NE(one.widget()->mask() & digits, maskBefore & digits);
}

// The exposures the X server sends for one window.
class Exposures : public QAbstractNativeEventFilter {
public:
    explicit Exposures(WId window) : m_window(xcb_window_t(window)) { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~Exposures() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (ev->response_type & 0x7f) == XCB_EXPOSE
            && static_cast<const xcb_expose_event_t*>(message)->window == m_window)
            ++count;
        return false;
    }
    int count = 0;

private:
    xcb_window_t m_window;
};

// What a tick's new mask shows is painted in the same pass, so the window system sends no
// exposure back for it (each would wake the program to paint it again); what another window
// uncovers is still exposed, and painted.
TEST_F(FormSurfaceTest, ATickBringsNoExposureBackAndWhatAnotherWindowUncoversIsPainted)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "exposures come from a real X server (the FormSurfaceX11 run)";
    Captioned c(100);
    c.Show();
    QWidget* widget = c.widget();
    ASSERT_TRUE(waitFor([&] { return widget->windowHandle()->isExposed() && !widget->mask().isEmpty(); }));
    QCoreApplication::processEvents();
    const auto shot = [&] { return shownBy(widget); };
    const QRect digits(60, 40, 30, 20);
    const QImage digitsBefore = shot().copy(digits);

    Exposures exposures(widget->winId());
    c.tick();  // the mask grows by the new digits and the stroke over the ground
    ASSERT_TRUE(waitFor([&] { return shot().copy(digits) != digitsBefore; }));
    // An exposure the tick caused would have come before the answer to the grab.
    QCoreApplication::processEvents();
    EXPECT_EQ(exposures.count, 0);
    const QImage ticked = shot();
    EXPECT_EQ(ticked.pixelColor(100, 80), yellow);

    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setGeometry(widget->geometry());
    cover.setAutoFillBackground(true);
    QPalette blue = cover.palette();
    blue.setColor(QPalette::Window, Qt::blue);
    cover.setPalette(blue);
    cover.show();
    const auto screenAt = [&](QPoint p) { return widget->screen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0); };
    const QPoint stroke = widget->mapToGlobal(QPoint(100, 80));
    ASSERT_TRUE(waitFor([&] { return screenAt(stroke) == QColor(Qt::blue); }));
    cover.hide();
    EXPECT_TRUE(waitFor([&] { return exposures.count > 0 && shot() == ticked; }));
}

} // namespace

