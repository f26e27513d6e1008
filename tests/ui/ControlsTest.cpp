/*
 * Tests the ui controls through the Qt widgets behind them: pictures, clicks, radio groups, labels
 * and their fonts, memos, and tab sheets. A test makes its controls on a form, changes them
 * through their setters, then reads back geometry, painted pixels or the events that handlers
 * recorded. Pixels come from offscreen rendering where that is enough; tests that depend on
 * exposure, window masks or real repaints show the form first and wait for the event loop with
 * waitFor. Label tests share one table of fonts with exact expected sizes, so their results depend
 * on the fonts installed.
 */
#include "Wait.h"

#include "ui/Application.h"
#include "ui/CheckBox.h"
#include "ui/Form.h"
#include "ui/GroupBox.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Memo.h"
#include "ui/PageControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QFontInfo>
#include <QMultiHash>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// GoogleTest builds a new fixture for each test, so controls, handlers and window state do not
// carry over from one test to the next.
class ControlsTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared and destroyed in reverse, so the
    // application exists before the form and outlives it. Qt widgets need this order.
    TApplication app;
    TForm form;

    // Four quadrants of distinct colours, 30 x 30.
    static QImage quadrants()
    {
        // The split lies between pixels 14 and 15 on both axes: (14, 14) is still red, while (15,
        // 15) is yellow. RGB32 has no alpha, so a transparent pixel seen later must come from the
        // control.
        QImage img(30, 30, QImage::Format_RGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                img.setPixelColor(x, y, x < 15 ? (y < 15 ? Qt::red : Qt::green) : (y < 15 ? Qt::blue : Qt::yellow));
        return img;
    }
    // Paints a control and its children into an image of the control's own size, without showing a
    // window.
    static QImage rendered(TControl* c)
    {
        QImage out(c->widget()->size(), QImage::Format_RGB32);
        // DrawChildren alone leaves out the widget's own window background, so places that nothing
        // paints keep this black instead of random memory.
        out.fill(Qt::black);
        c->widget()->render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
        return out;
    }
    // Hands a mouse event straight to the control's widget and returns once it is handled. The
    // window does no hit testing, so a point outside the control still arrives there, in the
    // control's coordinates.
    void send(TControl* c, QEvent::Type type, QPoint at, Qt::MouseButton b = Qt::LeftButton)
    {
        // Qt's second button argument is the set of buttons held after the event: none after a
        // release, the pressed one otherwise.
        QMouseEvent e(type, at, c->widget()->mapToGlobal(at), b, type == QEvent::MouseButtonRelease ? Qt::NoButton : b,
                      Qt::NoModifier);
        QApplication::sendEvent(c->widget(), &e);
    }
};

TEST_F(ControlsTest, PicturesAreDrawnUnscaledFromTheTopLeftAndCutOff)
{
    TImage* img = form.make<TImage>(&form);
    img->SetBounds(0, 0, 20, 20);
    img->Picture()->setImage(quadrants());
    QImage shown = rendered(img);
    EXPECT_EQ(shown.size(), QSize(20, 20));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(19, 19), QColor(Qt::yellow));  // picture pixel (19, 19), not scaled
    // This point tells the two ways of drawing apart. Squeezed from 30 to 20 pixels, (14, 14)
    // would show picture pixel 21 or so on both axes, which is yellow; unscaled it is still red.
    EXPECT_EQ(shown.pixelColor(14, 14), QColor(Qt::red));

    img->setStretch(true);
    shown = rendered(img);
    EXPECT_EQ(shown.pixelColor(5, 15), QColor(Qt::green));  // the whole picture squeezed in
}

TEST_F(ControlsTest, AZeroWideControlShowsNothingAndKeepsItsPicture)
{
    TImage* img = form.make<TImage>(&form);
    img->SetBounds(0, 0, 25, 25);
    img->Picture()->setImage(quadrants());
    // Width 0 is a valid size and must be kept as it is, neither raised to a minimum nor taken as
    // a reason to drop the picture.
    img->setWidth(0);
    EXPECT_EQ(img->Width(), 0);
    EXPECT_EQ(img->Picture()->Width(), 30);
    img->setWidth(12);
    // Column 11 is the last one of a control 12 wide, so the picture must reach the edge again
    // after the width has been zero.
    EXPECT_EQ(rendered(img).pixelColor(11, 0), QColor(Qt::red));
}

TEST_F(ControlsTest, CopyingAPictureTakesItsPixelsNotALink)
{
    TImage* a = form.make<TImage>(&form);
    TImage* b = form.make<TImage>(&form);
    a->Picture()->setImage(quadrants());
    b->Picture()->Assign(*a->Picture());
    QImage other(5, 5, QImage::Format_RGB32);
    other.fill(Qt::white);
    // Replacing the source's picture after the copy is what would show a link: b would then be 5
    // wide and white instead of 30 wide and red at the corner.
    a->Picture()->setImage(other);
    EXPECT_EQ(b->Picture()->Width(), 30);
    EXPECT_EQ(b->Picture()->image().pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(ControlsTest, CopyingThePixelsAPictureAlreadyHasRepaintsNothing)
{
    // Counts paint events on the widget it is installed on. Returning false lets the event go on
    // to the widget, so the counting does not stop the painting.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    };
    TImage* shown = form.make<TImage>(&form);
    TImage* same = form.make<TImage>(&form);
    TImage* barrier = form.make<TImage>(&form);
    shown->SetBounds(0, 0, 30, 30);
    barrier->SetBounds(40, 0, 30, 30);
    // With no width this control covers nothing of the others; it only serves as a source of
    // pixels.
    same->setWidth(0);
    shown->Picture()->setImage(quadrants());
    // quadrants() builds a new image at each call, so the two pictures have different cache keys.
    // Only a comparison of the pixels can find them equal.
    same->Picture()->setImage(quadrants());  // equal pixels, not shared with shown's
    PaintCounter onShown, onBarrier;
    shown->widget()->installEventFilter(&onShown);
    barrier->widget()->installEventFilter(&onBarrier);
    form.Show();
    // The first paints after showing must be over before anything is counted, or they would be
    // taken for repaints caused by the copies.
    ASSERT_TRUE(waitFor([&] { return onShown.paints > 0 && onBarrier.paints > 0; }));
    // A stroke across the picture, which any painting of the control would wipe, however it
    // reaches the window's surface.
    const auto shownAt = [&](QPoint p) {
        // Reads the pixel back from the screen, because grabbing the widget would paint it anew
        // and so hide whether the stroke had survived.
        return form.widget()->screen()->grabWindow(form.widget()->winId()).toImage().pixelColor(p);
    };
    // The stroke runs along row 5 over the full 30 pixels of the picture. Magenta is not among the
    // quadrant colours, so finding it at (10, 5) proves that the stroke is still there.
    form.Canvas()->Pen()->setColor(RGB(255, 0, 255));
    form.Canvas()->MoveTo(0, 5);
    form.Canvas()->LineTo(30, 5);
    ASSERT_TRUE(waitFor([&] { return shownAt({10, 5}) == QColor(Qt::magenta); }));

    // A QImage gets a new cache key when it is replaced or its pixels are changed, so an unchanged
    // key later shows that the picture kept its old image.
    const qint64 key = shown->Picture()->image().cacheKey();
    const int before = onShown.paints;
    shown->Picture()->Assign(*same->Picture());
    // Assigning a picture to itself must also change nothing.
    shown->Picture()->Assign(*shown->Picture());
    // A repaint of a sibling comes in the same pass as any repaint the copies asked for.
    const int barrierBefore = onBarrier.paints;
    // update() only schedules a paint. Waiting for the barrier's paint gives a repaint of the
    // picture time to arrive, so the unchanged count below means that none was asked for.
    barrier->widget()->update();
    ASSERT_TRUE(waitFor([&] { return onBarrier.paints > barrierBefore; }));
    EXPECT_EQ(onShown.paints, before);
    EXPECT_EQ(shownAt({10, 5}), QColor(Qt::magenta));
    EXPECT_EQ(shown->Picture()->image().cacheKey(), key);

    QImage other = quadrants();
    // One differing pixel, in the far corner, must be enough for the copy to count as a change; a
    // comparison of sizes or of a few sample points would miss it.
    other.setPixelColor(29, 29, Qt::white);
    same->Picture()->setImage(other);
    shown->Picture()->Assign(*same->Picture());
    EXPECT_TRUE(waitFor([&] { return shownAt({29, 29}) == QColor(Qt::white); }));
    // The repaint has covered the stroke, so the picture's own red is back at this point. This
    // also shows that the stroke would not have survived a repaint earlier.
    EXPECT_EQ(shownAt({10, 5}), QColor(Qt::red));
    EXPECT_EQ(shown->Picture()->image().pixelColor(29, 29), QColor(Qt::white));
}

TEST_F(ControlsTest, TransparentPicturesSeeThroughTheirBottomLeftColour)
{
    TImage* img = form.make<TImage>(&form);
    img->Picture()->setImage(quadrants());
    img->setTransparent(true);
    // The colour to see through is taken from the picture's pixel (0, 29), here green. Blue at
    // (29, 0) differs from it and keeps full alpha.
    EXPECT_EQ(qAlpha(img->shownImage().pixel(0, 29)), 0);   // green, as the bottom-left pixel
    EXPECT_EQ(qAlpha(img->shownImage().pixel(29, 0)), 255); // blue stays
}

TEST_F(ControlsTest, ClickIsAReleaseOverTheControlAfterALeftPress)
{
    TImage* img = form.make<TImage>(&form);
    img->SetBounds(0, 0, 25, 25);
    // Handlers append to one list, so the test checks the order of events across handlers and not
    // just how often each one ran.
    std::vector<QString> events;
    img->OnClick = [&](TObject*) { events.push_back("click"); };
    img->OnMouseDown = [&](TObject*, TMouseButton, TShiftState s, int x, int y) {
        // The third part is empty for a plain press, giving "down 3,4", and " dbl" when the shift
        // state marks a double click.
        events.push_back(QStringLiteral("down %1,%2%3").arg(x).arg(y).arg(s.dbl ? " dbl" : ""));
    };
    img->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int x, int y) { events.push_back(QStringLiteral("up %1,%2").arg(x).arg(y)); };
    img->OnDblClick = [&](TObject*) { events.push_back("dblclick"); };
    // Without a capture a release goes to what lies under the pointer: only a shown window has that.
    form.Show();
    ASSERT_TRUE(waitFor([&] { return form.widget()->windowHandle()->isExposed(); }, 5000));

    send(img, QEvent::MouseButtonPress, {3, 4});
    send(img, QEvent::MouseButtonRelease, {5, 6});
    send(img, QEvent::MouseButtonPress, {3, 4});
    // x = 40 lies beyond the 25 pixel width. The control still reports the release, with
    // coordinates outside itself, but no click.
    send(img, QEvent::MouseButtonRelease, {40, 6});  // released outside: no click
    send(img, QEvent::MouseButtonPress, {1, 1}, Qt::RightButton);
    send(img, QEvent::MouseButtonRelease, {1, 1}, Qt::RightButton);
    // The click comes before the mouse-up of the same release. The right button gives down and up
    // without a click.
    const std::vector<QString> expected = {"down 3,4", "click", "up 5,6", "down 3,4", "up 40,6", "down 1,1", "up 1,1"};
    EXPECT_EQ(events, expected);

    events.clear();
    send(img, QEvent::MouseButtonPress, {2, 2});
    send(img, QEvent::MouseButtonRelease, {2, 2});
    // Qt sends a double click in place of the second press, so the sequence is press, release,
    // double click, release. The control must turn the third event into both OnDblClick and a
    // mouse-down marked dbl, in that order, and the last release must not click again.
    send(img, QEvent::MouseButtonDblClick, {2, 2});
    send(img, QEvent::MouseButtonRelease, {2, 2});
    const std::vector<QString> dbl = {"down 2,2", "click", "up 2,2", "dblclick", "down 2,2 dbl", "up 2,2"};
    EXPECT_EQ(events, dbl);
}

TEST_F(ControlsTest, RadioButtonsFormOneGroupPerParent)
{
    TGroupBox* box = form.make<TGroupBox>(&form);
    TRadioButton* top = form.make<TRadioButton>(box);
    TRadioButton* right = form.make<TRadioButton>(box);
    // This button's parent is the form and not the box, so it belongs to another group and must
    // stay checked whatever happens in the box.
    TRadioButton* elsewhere = form.make<TRadioButton>(&form);
    top->setChecked(true);
    elsewhere->setChecked(true);
    right->setChecked(true);
    EXPECT_FALSE(top->Checked());
    EXPECT_TRUE(right->Checked());
    EXPECT_TRUE(elsewhere->Checked());
    // Checking works in both directions: going back to the first button must clear the one that
    // had replaced it.
    top->setChecked(true);
    EXPECT_FALSE(right->Checked());
}

TEST_F(ControlsTest, LabelsSizeThemselvesToTheirCaption)
{
    TLabel* l = form.make<TLabel>(&form);
    l->setCaption(QStringLiteral("TARVEK"));
    // The width is read before the form is ever shown, so it must be right without waiting for a
    // show event.
    const int w = l->Width();
    EXPECT_GT(w, 0);
    l->setCaption(QStringLiteral("TARVEK OLMUND"));
    EXPECT_GT(l->Width(), w);
    // An empty caption brings the width down to 0, with no margin or minimum left over.
    l->setCaption(QString());
    EXPECT_EQ(l->Width(), 0);
}

// While a window is built its controls wait to be shown and its labels to size themselves until
// the window shows; what anyone sees, reads or sets before is what doing it at each step gives.
TEST_F(ControlsTest, ControlsOfAWindowUnderConstructionEndAsEachStepWouldLeaveThem)
{
    using Seen = std::vector<std::pair<QRect, bool>>;
    // isHidden gives a control's own state. isVisible would be false for children of a window not
    // shown yet, and so could not tell a hidden control from a waiting one.
    const auto read = [](TControl* c, Seen& seen) {
        seen.push_back({QRect(c->Left(), c->Top(), c->Width(), c->Height()), c->widget()->isHidden()});
    };
    // One way of building controls, which can be run on different forms. It returns its controls
    // in a fixed order, so that two runs can be compared index by index; sizes read on the way go
    // into the list it is given.
    struct Step {
        const char* name;
        std::function<std::vector<TControl*>(TForm&, Seen&)> run;
    };
    const Step steps[] = {
        {"caption, font, height, bold", [](TForm& f, Seen&) {
             TLabel* l = f.make<TLabel>(&f);
             l->setCaption(QStringLiteral("Тарвек Олмунд"));
             l->setFontName(QStringLiteral("Courier New"));
             l->setFontHeight(16);
             l->setFontBold(true);
             return std::vector<TControl*>{l};
         }},
        {"size read between", [&](TForm& f, Seen& seen) {
             TLabel* l = f.make<TLabel>(&f);
             l->setCaption(QStringLiteral("TARVEK"));
             // Reading in the middle must already give the size for the caption in the first font,
             // even though the label's sizing may still be waiting.
             read(l, seen);
             l->setFontHeight(20);
             read(l, seen);
             return std::vector<TControl*>{l};
         }},
        {"bounds set after the caption", [](TForm& f, Seen&) {
             TLabel* l = f.make<TLabel>(&f);
             l->setCaption(QStringLiteral("TARVEK OLMUND"));
             // Bounds set by hand come after the caption, so a sizing that was put off must not be
             // done later as if it had come last.
             l->SetBounds(3, 4, 10, 40);
             return std::vector<TControl*>{l};
         }},
        {"width set after the caption", [](TForm& f, Seen&) {
             TLabel* l = f.make<TLabel>(&f);
             l->setCaption(QStringLiteral("TARVEK OLMUND"));
             l->setWidth(7);
             return std::vector<TControl*>{l};
         }},
        {"autosize off after the caption", [](TForm& f, Seen&) {
             TLabel* l = f.make<TLabel>(&f);
             l->setCaption(QStringLiteral("TARVEK OLMUND"));
             // The order matters: the caption was set while the label still sized itself, the font
             // height of 30 only afterwards. Sizing put off past this line must not take in the
             // later height.
             l->setAutoSize(false);
             l->setFontHeight(30);
             return std::vector<TControl*>{l};
         }},
        {"autosize off, then on", [](TForm& f, Seen&) {
             TLabel* l = f.make<TLabel>(&f);
             l->setAutoSize(false);
             l->setCaption(QStringLiteral("TARVEK OLMUND"));
             l->setAutoSize(true);
             return std::vector<TControl*>{l};
         }},
        {"controls in a box, one hidden, one shown again", [](TForm& f, Seen&) {
             TGroupBox* box = f.make<TGroupBox>(&f);
             box->SetBounds(0, 0, 200, 100);
             TCheckBox* shown = f.make<TCheckBox>(box);
             shown->SetBounds(8, 16, 120, 17);
             TCheckBox* hidden = f.make<TCheckBox>(box);
             hidden->SetBounds(8, 40, 120, 17);
             hidden->setVisible(false);
             TCheckBox* again = f.make<TCheckBox>(box);
             // Hidden and shown again before the window shows: the control must end as shown,
             // unlike its neighbour, which stays hidden.
             again->setVisible(false);
             again->setVisible(true);
             again->SetBounds(8, 64, 120, 17);
             return std::vector<TControl*>{box, shown, hidden, again};
         }},
        {"bounds equal to a new control's own", [](TForm& f, Seen&) {
             // What Qt gives a widget made in a window.
             QWidget parent;
             // Qt fits a child widget to its size hint when it first shows, unless it was given a
             // size before. Bounds equal to the ones it already has must still count as given, or
             // the control would change its size on showing.
             QCheckBox probe(&parent);
             const QRect g = probe.geometry();
             TCheckBox* c = f.make<TCheckBox>(&f);
             c->SetBounds(g.x(), g.y(), g.width(), g.height());
             return std::vector<TControl*>{c};
         }},
        {"a size read before any bounds", [&](TForm& f, Seen& seen) {
             TCheckBox* c = f.make<TCheckBox>(&f);
             read(c, seen);
             return std::vector<TControl*>{c};
         }},
    };
    // Each step runs three times: at once, under construction and read before showing, and under
    // construction and shown unread. The first run sets what the other two must match.
    for (const Step& step : steps) {
        Seen seenAtOnce, seenBuilt, unused;
        TForm atOnce;
        const std::vector<TControl*> madeAtOnce = step.run(atOnce, seenAtOnce);
        for (TControl* c : madeAtOnce)
            read(c, seenAtOnce);

        TForm built;
        std::vector<TControl*> made;
        {
            // The construction ends with this block, so the reads below come after it but before
            // the window shows.
            TControl::Construction construction;
            made = step.run(built, seenBuilt);
        }
        for (TControl* c : made)
            read(c, seenBuilt);
        // Compares the sizes read during the step as well as the final ones; vectors of different
        // length would also fail.
        EXPECT_EQ(seenBuilt, seenAtOnce) << step.name;

        // Shown before anyone asks: the window settles its controls as it shows.
        TForm shownLater;
        std::vector<TControl*> later;
        {
            TControl::Construction construction;
            // Sizes read during this run are not compared, so they go into a list that is never
            // looked at.
            later = step.run(shownLater, unused);
        }
        // Both windows are shown before the comparison, because showing may itself change geometry
        // and hidden state.
        atOnce.Show();
        shownLater.Show();
        for (size_t i = 0; i < later.size(); ++i) {
            EXPECT_EQ(later[i]->widget()->geometry(), madeAtOnce[i]->widget()->geometry()) << step.name;
            EXPECT_EQ(later[i]->widget()->isHidden(), madeAtOnce[i]->widget()->isHidden()) << step.name;
        }
    }
}

// A window whose construction failed leaves nothing behind to settle.
TEST_F(ControlsTest, AConstructionGivenUpOnForgetsItsLabels)
{
    try {
        TControl::Construction construction;
        // Declared after the construction, so when the exception unwinds the block the form and
        // its label are destroyed first, while the construction is still open. It must not keep a
        // pointer to that label.
        TForm doomed;
        doomed.make<TLabel>(&doomed)->setCaption(QStringLiteral("TARVEK"));
        throw std::runtime_error("the window could not be built");
    } catch (const std::runtime_error&) {
    }
    {
        // A second construction would trip over a label left from the first one. Its own label
        // must still get a size when the form shows.
        TControl::Construction next;
        TLabel* l = form.make<TLabel>(&form);
        l->setCaption(QStringLiteral("TARVEK"));
    }
    form.Show();
    // Makes sure the loop below has labels to check, since it would pass on an empty list.
    EXPECT_FALSE(form.widget()->findChildren<QLabel*>().empty());
    for (const QLabel* l : form.widget()->findChildren<QLabel*>()) {
        EXPECT_GT(l->width(), 0);
    }
}

TEST_F(ControlsTest, AMemoWrapsWithoutScrollBarsAndAMemoAndACheckBoxTakeTheirOwnColour)
{
    constexpr TColor yellow = RGB(255, 255, 128);
    TMemo* memo = form.make<TMemo>(&form);
    memo->SetBounds(0, 0, 100, 60);
    TCheckBox* box = form.make<TCheckBox>(&form);
    box->SetBounds(0, 70, 80, 17);
    EXPECT_EQ(memo->Color(), clWindow);
    EXPECT_EQ(box->Color(), clBtnFace);
    memo->setColor(yellow);
    box->setColor(yellow);
    // The memo has no text yet, so a point 5 pixels above its lower edge shows plain background.
    EXPECT_EQ(memo->widget()->grab().toImage().pixelColor(50, 55), toQColor(yellow));
    // The point lies at the right edge of an 80 pixel wide box without a caption, clear of the
    // check mark's square.
    EXPECT_EQ(box->widget()->grab().toImage().pixelColor(78, 8), toQColor(yellow));

    // Forty letters do not fit into 100 pixels, so the first line wraps. FirstLine must return it
    // whole, up to the line break, and not just the first row on screen.
    memo->setText(QString(40, QLatin1Char('w')) + QStringLiteral("\nsecond\nthird\nfourth\nfifth\nsixth\nseventh"));
    EXPECT_EQ(memo->memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->memo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->FirstLine(), QString(40, QLatin1Char('w')));
    // A text that starts with a line break has an empty first line; the second must not move up in
    // its place. An empty text gives the same result.
    memo->setText(QStringLiteral("\nsecond"));
    EXPECT_EQ(memo->FirstLine(), QString());
    memo->setText(QString());
    EXPECT_EQ(memo->FirstLine(), QString());
}

// The designed fonts, sized as the platform sizes its labels: the clock's seconds and the
// player's file name (a typewriter face not installed here, so another typewriter face stands in,
// bold).
struct LabelFont {
    const char* name;
    // Null means that the label is left in the font it was made with.
    const char* family;
    // Passed to setFontHeight; unused when the family is null.
    int pixels;
    bool bold;
    const char* caption;
    // The exact size in pixels that the label's widget must take for the caption in this font.
    QSize size;
    const char* shown;  // the face that shows; the design face when none is named
};

const LabelFont labelFonts[] = {
    {"Default", nullptr, 0, false, "0000", {24, 13}, nullptr},
    {"MsSansSerif", "MS Sans Serif", 11, false, "0000", {24, 13}, nullptr},
    {"PrestigeEliteBold16", "Prestige Elite Std", 16, true, "< нет файлов >", {140, 24}, "Nimbus Mono PS"},
};

// "Family [foundry]" as Qt names a family installed by more than one foundry.
QString withoutFoundry(QString family)
{
    // Text without " [" is returned unchanged, so both forms of a family name can be compared.
    const qsizetype bracket = family.indexOf(QLatin1String(" ["));
    if (bracket >= 0)
        family.truncate(bracket);
    return family;
}

// Gives a label one of the fonts above, the designed default one included (after another).
void setLabelFont(TLabel* l, const LabelFont& f)
{
    // A label that has already been given another font cannot go back to having none set, so the
    // default row is spelled out here by name and height.
    l->setFontName(QString::fromUtf8(f.family ? f.family : "MS Sans Serif"));
    l->setFontHeight(f.family ? f.pixels : 11);
    l->setFontBold(f.bold);
}

TEST_F(ControlsTest, LabelsTakeTheirFontByNameHeightAndWeight)
{
    for (const LabelFont& f : labelFonts) {
        SCOPED_TRACE(f.name);
        TLabel* l = form.make<TLabel>(&form);
        // The default row sets nothing, which tests the font a new label starts with.
        if (f.family) {
            l->setFontName(QString::fromUtf8(f.family));
            l->setFontHeight(f.pixels);
            l->setFontBold(f.bold);
        }
        l->setCaption(QString::fromUtf8(f.caption));
        EXPECT_EQ(l->widget()->size(), f.size);
        // QFontInfo tells which font Qt really uses, while the widget's font only repeats the name
        // that was asked for. The expected side goes through QFontInfo as well, so both are names
        // of resolved fonts.
        const QFontInfo shown(l->widget()->font());
        EXPECT_EQ(withoutFoundry(shown.family()),
                  withoutFoundry(QFontInfo(f.shown ? QFont(QString::fromUtf8(f.shown)) : designFont()).family()));
        EXPECT_EQ(shown.bold(), f.bold);
    }
}

// A label that showed a caption in one font and is given another: the caption takes the size it
// has in the new font.
TEST_F(ControlsTest, ALabelSizedAgainInAnotherFontTakesThatFontsSize)
{
    for (const LabelFont& before : labelFonts) {
        // All nine ordered pairs are tried, including a font followed by itself, where setting it
        // again must not disturb the size.
        for (const LabelFont& after : labelFonts) {
            SCOPED_TRACE(std::string(before.name) + " then " + after.name);
            TLabel* l = form.make<TLabel>(&form);
            setLabelFont(l, before);
            // The caption is measured in the first font here, and must be measured again when only
            // the font changes below.
            l->setCaption(QString::fromUtf8(after.caption));
            setLabelFont(l, after);
            EXPECT_EQ(l->widget()->size(), after.size);
            // Emptying the caption and setting it again takes the other way to a size: through the
            // caption, with the font left alone.
            l->setCaption(QString());
            l->setCaption(QString::fromUtf8(after.caption));
            EXPECT_EQ(l->widget()->size(), after.size);
        }
    }
}

// A label keeps its captions laid out for the font it paints in: given another font, it paints
// a caption as a label made in that font does, and a caption set again as it was set first.
TEST_F(ControlsTest, ALabelGivenAnotherFontPaintsItsCaptionsInThatFont)
{
    for (const LabelFont& before : labelFonts) {
        for (const LabelFont& after : labelFonts) {
            SCOPED_TRACE(std::string(before.name) + " then " + after.name);
            const QString caption = QString::fromUtf8(after.caption);
            TLabel* changed = form.make<TLabel>(&form);
            setLabelFont(changed, before);
            changed->setCaption(caption);
            (void)changed->widget()->grab();  // painted in the first font
            setLabelFont(changed, after);
            TLabel* fresh = form.make<TLabel>(&form);
            setLabelFont(fresh, after);
            fresh->setCaption(caption);
            // Stops here if the sizes differ, since the images could then not be equal either and
            // the second failure would say nothing new.
            ASSERT_EQ(changed->widget()->size(), fresh->widget()->size());
            EXPECT_EQ(changed->widget()->grab().toImage(), fresh->widget()->grab().toImage());
            // Goes to another caption and back, so that a layout kept from the first font would be
            // found again if changing the font had not dropped it.
            changed->setCaption(QStringLiteral("0"));
            changed->setCaption(caption);
            EXPECT_EQ(changed->widget()->grab().toImage(), fresh->widget()->grab().toImage());
        }
    }
}

// The formats of a family's installed faces, by foundry.
QMultiHash<QString, QString> formatsByFoundry(const QString& family)
{
    // A multi-hash, because one foundry may supply several faces, such as regular and bold, and
    // each adds its own entry.
    QMultiHash<QString, QString> formats;
    // Only the family is asked for, so weights, slants and formats are not narrowed down. The
    // object set below names the two properties to bring back for each face.
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family.toUtf8().constData(), nullptr);
    FcObjectSet* objects = FcObjectSetBuild(FC_FOUNDRY, FC_FONTFORMAT, nullptr);
    FcFontSet* faces = FcFontList(nullptr, pattern, objects);
    for (int i = 0; faces && i < faces->nfont; ++i) {
        // Fontconfig keeps ownership of these strings. They are copied into QStrings before the
        // font set is destroyed, and must not be freed here.
        FcChar8* foundry = nullptr;
        FcChar8* format = nullptr;
        // A face that lacks either property is left out.
        if (FcPatternGetString(faces->fonts[i], FC_FOUNDRY, 0, &foundry) == FcResultMatch
            && FcPatternGetString(faces->fonts[i], FC_FONTFORMAT, 0, &format) == FcResultMatch)
            formats.insert(QString::fromUtf8(reinterpret_cast<char*>(foundry)), QString::fromUtf8(reinterpret_cast<char*>(format)));
    }
    if (faces)
        FcFontSetDestroy(faces);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return formats;
}

// A stand-in face installed both as Type 1 and otherwise is taken from the other files, which
// FreeType reads from the mapped file instead of decoding into memory; it looks the same.
TEST_F(ControlsTest, AStandInFaceInstalledAlsoAsType1IsTakenFromTheOtherFiles)
{
    const QMultiHash<QString, QString> formats = formatsByFoundry(QStringLiteral("Nimbus Mono PS"));
    const QStringList all = formats.values();
    // The choice only exists when both kinds are installed: the test is skipped if no face is Type
    // 1 or if all of them are, which includes the family not being installed.
    if (!all.contains(QLatin1String("Type 1")) || all.count(QLatin1String("Type 1")) == all.size())
        GTEST_SKIP() << "Nimbus Mono PS is not installed both as Type 1 and otherwise here";
    TLabel* l = form.make<TLabel>(&form);
    l->setFontName(QStringLiteral("Prestige Elite Std"));
    l->setFontHeight(16);
    l->setFontBold(true);
    l->setCaption(QStringLiteral("< нет файлов >"));
    const QString shown = QFontInfo(l->widget()->font()).family();
    ASSERT_EQ(withoutFoundry(shown), QStringLiteral("Nimbus Mono PS"));
    const qsizetype bracket = shown.indexOf(QLatin1String(" ["));
    ASSERT_GE(bracket, 0) << "Qt named no foundry, so it may take either";
    // Skips the blank and the opening bracket, then cuts the closing one: in "Nimbus Mono PS
    // [abc]" the bracket is found at 14, mid(16) gives "abc]" and chopping one character leaves
    // "abc".
    const QString foundry = shown.mid(bracket + 2).chopped(1);
    // Judged by foundry, because the name Qt reports tells the foundry and not the file format. A
    // foundry that supplies this family in both formats would fail here.
    EXPECT_FALSE(formats.values(foundry).contains(QLatin1String("Type 1"))) << foundry.toStdString();
    EXPECT_EQ(l->widget()->size(), QSize(140, 24));
}

// The clock's seconds: orange digits over a picture that covers the window.
class LabelOverPicture : public ControlsTest {
protected:
    // Makes the picture first and the label second, since a later sibling lies on top in Qt. The
    // label gets a position but no size, and takes its size from the caption.
    TLabel* digitsOver(QColor beneath, QSize window, QPoint at)
    {
        form.setClientSize(window.width(), window.height());
        TImage* picture = form.make<TImage>(&form);
        picture->SetBounds(0, 0, window.width(), window.height());
        QImage pic(window, QImage::Format_RGB32);
        pic.fill(beneath);
        picture->Picture()->setImage(pic);
        TLabel* l = form.make<TLabel>(&form);
        l->SetBounds(at.x(), at.y(), 0, 0);
        l->setFontColor(20720);
        l->setCaption(QStringLiteral("0000"));
        return l;
    }
    static std::vector<QColor> pixelsIn(const QImage& image, const QRect& r)
    {
        std::vector<QColor> pixels;
        // bottom() and right() of a QRect are the last pixels inside it, hence <= in both loops.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                pixels.push_back(image.pixelColor(x, y));
        return pixels;
    }
};

TEST_F(LabelOverPicture, ALabelFillsItsRectangleWithItsParentsColourAndDrawsItsTextInItsOwn)
{
    const QColor red(Qt::red);
    // Geometry is in the form's coordinates, the same as those of the image rendered from the form
    // below.
    const QRect cell = digitsOver(red, {100, 40}, {10, 10})->widget()->geometry();
    for (TColor colour : {RGB(51, 17, 0), TColor(clBlack)}) {
        // The label was made before this change, so it must follow its parent's colour instead of
        // keeping the one it started with.
        form.setColor(colour);
        const QImage shown = rendered(&form);
        const std::vector<QColor> pixels = pixelsIn(shown, cell);
        // No red may be left inside the cell, not even between the digits: the label covers the
        // picture with its parent's colour.
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), red), 0);
        // The fills have a red part of 51 or 0, so a value above 150 can only come from the text.
        // The test asks for no exact orange, because smoothing blends the edges.
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](const QColor& c) { return c.red() > 150; }), 0);  // smoothed orange
        EXPECT_EQ(shown.pixelColor(cell.topLeft()), toQColor(colour));
        // One pixel to the right of the cell the picture shows again, so the fill ends with the
        // label.
        EXPECT_EQ(shown.pixelColor(cell.right() + 1, cell.top()), red);
    }

    // In a container that is not a window: the button face.
    TGroupBox* box = form.make<TGroupBox>(&form);
    box->SetBounds(0, 0, 100, 40);
    TLabel* inBox = form.make<TLabel>(box);
    inBox->SetBounds(20, 20, 0, 0);
    inBox->setCaption(QStringLiteral("0000"));
    // The form is black at this point, so the button face cannot have come from the window.
    EXPECT_EQ(rendered(box).pixelColor(inBox->widget()->geometry().topLeft()), toQColor(clBtnFace));
}

TEST_F(LabelOverPicture, OnAColourKeyedWindowALabelIsSeeThroughAroundItsUnsmoothedText)
{
    // The clock: a black window keyed on black, a dark-brown face beneath the orange seconds.
    const QColor orange = toQColor(20720);
    // The style, colour and key are set before the label exists, so the label meets a window that
    // is already keyed.
    form.setBorderStyle(TBorderStyle::bsNone);
    form.setColor(clBlack);
    form.setTransparentColor(true);
    const QRect cell = digitsOver(QColor(51, 17, 0), {177, 100}, {32, 56})->widget()->geometry();

    const std::vector<QColor> pixels = pixelsIn(rendered(&form), cell);
    // Black and orange together must account for the whole cell. A smoothed edge would give blends
    // that are not the key colour, and these would stay as a dark fringe around the digits.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), QColor(Qt::black)) + std::count(pixels.begin(), pixels.end(), orange),
              qsizetype(pixels.size()));
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), orange), 0);

    form.Show();
    // The key mask follows the first paint: around the digits the face beneath is see-through.
    EXPECT_TRUE(waitFor([&] {
        // An empty mask means that none has been set yet, so it is tested first; otherwise the
        // corner would count as see-through too early.
        const QRegion mask = form.widget()->mask();
        return !mask.isEmpty() && !mask.contains(cell.topLeft());
    }, 5000));
    const QRegion mask = form.widget()->mask();
    // The dark brown above the label is close to black but is not the key, so it must stay in the
    // mask.
    EXPECT_TRUE(mask.contains(QPoint(cell.left(), cell.top() - 1)));  // the face just above
    EXPECT_FALSE((QRegion(cell) & mask).isEmpty());                   // the digits themselves
}

TEST_F(ControlsTest, ATabSheetShowsWhenItComesIntoViewAndNeverWhileTheWindowIsHidden)
{
    TPageControl* pages = form.make<TPageControl>(&form);
    pages->SetBounds(0, 0, 300, 200);
    TTabSheet* first = form.make<TTabSheet>(pages);
    TTabSheet* second = form.make<TTabSheet>(pages);
    int firstShows = 0, secondShows = 0;
    first->OnShow = [&](TObject*) { ++firstShows; };
    second->OnShow = [&](TObject*) { ++secondShows; };

    pages->setActivePage(second);
    pages->setActivePage(first);
    pages->setActivePage(second);
    // Nobody can see a page while the window is hidden, so three changes of page report nothing
    // and are not made up for later.
    EXPECT_EQ(firstShows + secondShows, 0);

    form.Show();
    // Showing the window reports only the page that is active by then, once, however often it was
    // chosen before.
    EXPECT_EQ(secondShows, 1);
    pages->setActivePage(first);
    pages->setActivePage(second);
    EXPECT_EQ(firstShows, 1);
    EXPECT_EQ(secondShows, 2);
    form.Hide();
    form.Show();
    // Hiding and showing the window brings the active page into view again, so it alone is
    // reported once more.
    EXPECT_EQ(secondShows, 3);
    EXPECT_EQ(firstShows, 1);
}

} // namespace
