// Pointer routing and capture as the platform does them, driven through the window system's
// input path (the one Qt's own grab applies to), on any platform with a screen.
#include "Wait.h"

#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Label.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ui::TMouseButton;
using ui::TObject;
using ui::TShiftState;

enum class Act { Press, Move, Release };

struct Step {
    Act act;
    // Passed on for presses and releases; a move ignores it.
    Qt::MouseButton button;  // for moves: none
    QPoint at;               // in the window's client coordinates
};

struct Gesture {
    const char* name;
    std::vector<Step> steps;
    // One line for each handler call, in order. Coordinates are relative to the control that
    // received the event, so the image at 72, 25 reports the window point (5, 5) as -67,-20 while
    // it holds the capture.
    std::vector<std::string> expected;
};

// Makes a failing case print its name instead of the raw bytes of the structure.
void PrintTo(const Gesture& g, std::ostream* os) { *os << g.name; }

Step press(Qt::MouseButton b, int x, int y) { return {Act::Press, b, {x, y}}; }
Step move(int x, int y) { return {Act::Move, Qt::NoButton, {x, y}}; }
Step release(Qt::MouseButton b, int x, int y) { return {Act::Release, b, {x, y}}; }

constexpr auto L = Qt::LeftButton;
constexpr auto R = Qt::RightButton;
constexpr auto M = Qt::MiddleButton;

// The icon painter's window: the free area, a picture at 72, 25, a label at 150, 20 and a button
// at 24, 88. Client points: (5, 5) is free, (80, 30) is the picture's (8, 5), (30, 95) lies on
// the button. The pointer moves to each point before it presses or releases there, as a hand does.
const Gesture gestures[] = {
    {"LeftPressOnTheFormCapturesMovesAndTheReleaseOverAChild",
     {move(5, 5), press(L, 5, 5), move(20, 20), move(80, 30), move(-20, 300), move(80, 30), release(L, 80, 30)},
     {"form move 5,5", "form down L 5,5", "form move 20,20", "form move 80,30", "form move -20,300", "form move 80,30",
      "form click", "form up L 80,30"}},
    {"RightPressOnTheFormCapturesNothingSoTheReleaseOverAChildGoesToIt",
     {move(5, 5), press(R, 5, 5), move(20, 20), move(80, 30), release(R, 80, 30), move(30, 30)},
     {"form move 5,5", "form down R 5,5", "form move 20,20", "image move 8,5", "image up R 8,5", "form move 30,30"}},
    {"MiddlePressOnTheFormCapturesNothing",
     {move(5, 5), press(M, 5, 5), move(80, 30), release(M, 80, 30)},
     {"form move 5,5", "form down M 5,5", "image move 8,5", "image up M 8,5"}},
    {"LeftPressOnAChildCapturesItWhereverThePointerGoes",
     {move(75, 28), press(L, 75, 28), move(5, 5), release(L, 5, 5), move(6, 6)},
     {"image move 3,3", "image down L 3,3", "image move -67,-20", "image up L -67,-20", "form move 6,6"}},
    {"ClickOnAChild",
     {move(75, 28), press(L, 75, 28), move(76, 29), release(L, 76, 29)},
     {"image move 3,3", "image down L 3,3", "image move 4,4", "image click", "image up L 4,4"}},
    {"RightPressOnAChildReleasedOverTheFormGoesToTheForm",
     {move(75, 28), press(R, 75, 28), move(5, 5), release(R, 5, 5)},
     {"image move 3,3", "image down R 3,3", "form move 5,5", "form up R 5,5"}},
    {"MovesWithNoButtonGoToTheControlUnderThePointer",
     {move(5, 5), move(80, 30), move(30, 95), move(160, 25), move(6, 6)},
     {"form move 5,5", "image move 8,5", "label move 10,5", "form move 6,6"}},
    {"WhileCapturedTheFormTakesMovesAndTheReleaseOverAButton",
     {move(5, 5), press(L, 5, 5), move(30, 95), release(L, 30, 95)},
     {"form move 5,5", "form down L 5,5", "form move 30,95", "form click", "form up L 30,95"}},
    {"AButtonKeepsItsOwnPressAndClick",
     {move(30, 95), press(L, 30, 95), move(5, 5), move(30, 95), release(L, 30, 95)},
     {"button click"}},
    {"RightPressOnAButtonReleasedOverAChildGoesToTheChild",
     {move(30, 95), press(R, 30, 95), move(80, 30), release(R, 80, 30)},
     {"image move 8,5", "image up R 8,5"}},
    {"ASecondButtonWhileCapturedGoesToTheCapture",
     {move(5, 5), press(L, 5, 5), move(80, 30), press(R, 80, 30), release(R, 80, 30), release(L, 80, 30)},
     {"form move 5,5", "form down L 5,5", "form move 80,30", "form down R 80,30", "form up R 80,30", "form click",
      "form up L 80,30"}},
    {"ALeftPressWhileTheRightIsHeldCapturesTheControlUnderThePointer",
     {move(5, 5), press(R, 5, 5), move(80, 30), press(L, 80, 30), move(5, 5), release(L, 5, 5), release(R, 5, 5)},
     {"form move 5,5", "form down R 5,5", "image move 8,5", "image down L 8,5", "image move -67,-20", "image up L -67,-20",
      "form up R 5,5"}},
};

QString buttonName(TMouseButton b)
{
    switch (b) {
    case TMouseButton::mbLeft: return QStringLiteral("L");
    case TMouseButton::mbRight: return QStringLiteral("R");
    default: return QStringLiteral("M");
    }
}

// Builds the window whose layout the gesture tables rely on, and writes each handler call into one
// shared list. Moving or resizing a control here changes the expected coordinates in both tables.
class Painter : public ui::TForm {
public:
    Painter()
    {
        setBorderStyle(ui::TBorderStyle::bsNone);
        setClientSize(218, 157);
        setLeft(300);
        setTop(200);
        Image1 = make<ui::TImage>(this);
        Image1->SetBounds(72, 25, 25, 25);
        Label1 = make<ui::TLabel>(this);
        // No size is given, yet the table expects (160, 25) to hit the label at 10,5, so the label
        // has to take its size from its caption.
        Label1->SetBounds(150, 20, 0, 0);
        Label1->setCaption(QStringLiteral("Label"));
        Button1 = make<ui::TButton>(this);
        Button1->SetBounds(24, 88, 75, 25);
        record(this, "form");
        record(Image1, "image");
        record(Label1, "label");
        // Only the click is recorded for the button. Presses, moves and releases that go to it
        // leave no line, which is why the case with five plain moves expects four: the one at (30,
        // 95) is the button's.
        Button1->OnClick = [this](TObject*) { events.push_back("button click"); };
    }

    ui::TImage* Image1;
    ui::TLabel* Label1;
    ui::TButton* Button1;
    std::vector<std::string> events;

private:
    void record(ui::TControl* c, const char* name)
    {
        // Captured by value in the handlers below, since they run long after this function has
        // returned.
        const QString n = QString::fromLatin1(name);
        c->OnMouseDown = [this, n](TObject*, TMouseButton b, TShiftState, int x, int y) {
            events.push_back(QStringLiteral("%1 down %2 %3,%4").arg(n, buttonName(b)).arg(x).arg(y).toStdString());
        };
        c->OnMouseMove = [this, n](TObject*, TShiftState, int x, int y) {
            events.push_back(QStringLiteral("%1 move %2,%3").arg(n).arg(x).arg(y).toStdString());
        };
        c->OnMouseUp = [this, n](TObject*, TMouseButton b, TShiftState, int x, int y) {
            events.push_back(QStringLiteral("%1 up %2 %3,%4").arg(n, buttonName(b)).arg(x).arg(y).toStdString());
        };
        // The click shares the list with the presses and releases, so the tables can also require
        // that it comes before the up event of the same release.
        c->OnClick = [this, n](TObject*) { events.push_back((n + QStringLiteral(" click")).toStdString()); };
    }
};

class PointerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.Show();
        // A widget has no window handle until its native window exists, so Show() must come first.
        // The fatal checks that follow keep the test body from running without a usable window.
        window = form.widget()->windowHandle();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitFor([&] { return window->isExposed(); }, 5000));
        // Each case starts with the pointer away from where the last one left it.
        QTest::mouseMove(window, QPoint(-50, -50));
        // Showing the window and moving the pointer away may already have called handlers, and
        // those lines do not belong to the gesture.
        form.events.clear();
    }

    void TearDown() override
    {
        // No button stays down for the next case.
        for (Qt::MouseButton b : {L, R, M}) {
            // Each gesture in the table releases what it presses, so this acts only when a case is
            // left with a button down.
            if (held & b)
                QTest::mouseRelease(window, b, {}, QPoint(5, 5));
        }
    }

    // Sends one step through the window, not to a control, so that the routing under test picks
    // the receiver. It also keeps the set of held buttons up to date for TearDown().
    void perform(const Step& s)
    {
        switch (s.act) {
        case Act::Press:
            QTest::mousePress(window, s.button, {}, s.at);
            held |= s.button;
            break;
        case Act::Move:
            QTest::mouseMove(window, s.at);
            break;
        case Act::Release:
            QTest::mouseRelease(window, s.button, {}, s.at);
            // Clears this button alone; with left and right both down, releasing the left one
            // leaves the right one recorded.
            held &= ~s.button;
            break;
        }
    }

    // Declared before the form, so it is constructed first and destroyed last.
    ui::TApplication app;
    Painter form;
    QWindow* window = nullptr;
    Qt::MouseButtons held;
};

// The parameter is added here and not in PointerFixture, so that the plain test on the X server
// can use the same fixture.
class Pointer : public PointerFixture, public ::testing::WithParamInterface<Gesture> {};

TEST_P(Pointer, GoesWhereThePlatformSendsIt)
{
    const Gesture& g = GetParam();
    for (const Step& s : g.steps)
        perform(s);
    // Compares the whole list, so an extra event, a missing one or a changed order fails the case.
    EXPECT_EQ(form.events, g.expected);
}

// The prefix is left empty, so test names start directly with the suite's name. The generated
// suffixes must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(, Pointer, ::testing::ValuesIn(gestures), [](const auto& info) { return std::string(info.param.name); });

// The same rules with the user's hand on a real X server, whose own grab holds the pointer for
// the pressed window until the last button is up. The server may merge moves, so only the
// presses, releases and clicks are compared, and the move that came last.
struct HandGesture {
    const char* name;
    // Commands and button numbers are separate entries; button 1 is the left one and 3 the right
    // one, as X numbers them.
    QStringList xdotool;  // client points as "x,y"
    std::vector<std::string> expected;
    std::string lastMove;
};

const HandGesture handGestures[] = {
    {"LeftPressOnTheFormReleasedOverAChild",
     {"mousemove", "5,5", "mousedown", "1", "mousemove", "40,40", "mousemove", "80,30", "mouseup", "1"},
     {"form down L 5,5", "form click", "form up L 80,30"},
     "form move 80,30"},
    {"RightPressOnTheFormReleasedOverAChild",
     {"mousemove", "5,5", "mousedown", "3", "mousemove", "40,40", "mousemove", "80,30", "mouseup", "3"},
     {"form down R 5,5", "image up R 8,5"},
     "image move 8,5"},
    {"LeftPressOnAChildReleasedOverTheForm",
     {"mousemove", "75,28", "mousedown", "1", "mousemove", "40,40", "mousemove", "5,5", "mouseup", "1"},
     {"image down L 3,3", "image up L -67,-20"},
     "image move -67,-20"},
};

using PointerByHand = PointerFixture;

TEST_F(PointerByHand, FollowsTheRulesOnARealXServer)
{
    // The fixture has already shown the window by now, but under another platform plugin xdotool's
    // input would not reach it.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server: run through run_tray_tests.sh";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    for (const HandGesture& g : handGestures) {
        SCOPED_TRACE(g.name);
        // Each run first sends the pointer to the screen's corner, so that a gesture does not
        // begin where the previous one ended. The whole chain goes to a single xdotool process.
        QStringList args{QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")};
        for (const QString& a : g.xdotool) {
            // An entry without a comma is a command or a button number and passes unchanged. One
            // with a comma becomes two arguments.
            if (!a.contains(QLatin1Char(','))) {
                args << a;
                continue;
            }
            // xdotool wants screen coordinates. The form's actual position is asked for, since a
            // window manager may have put it elsewhere; with the client area at (300, 200),
            // "80,30" becomes 380 and 230.
            const QPoint at = form.widget()->mapToGlobal(QPoint(a.section(QLatin1Char(','), 0, 0).toInt(), a.section(QLatin1Char(','), 1).toInt()));
            args << QString::number(at.x()) << QString::number(at.y());
        }
        // Must happen before xdotool runs: lines left from the previous gesture would mix with the
        // new ones and could end the wait too early.
        form.events.clear();
        // Blocks until xdotool has exited and gives its exit code, or a negative number if it
        // could not be started or crashed.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0);
        // The last expected line is the button's release in each gesture, so once it has arrived
        // the presses and moves before it have been delivered too.
        const std::string last = g.expected.back();
        ASSERT_TRUE(waitFor([&] { return std::find(form.events.begin(), form.events.end(), last) != form.events.end(); }, 5000));
        std::vector<std::string> pressesAndReleases;
        std::string lastMove;
        // Moves overwrite one string and the rest is collected in order. If the server drops the
        // stop at (40, 40), neither result changes.
        for (const std::string& e : form.events)
            (e.find(" move ") == std::string::npos ? pressesAndReleases.push_back(e) : void(lastMove = e));
        EXPECT_EQ(pressesAndReleases, g.expected);
        EXPECT_EQ(lastMove, g.lastMove);
    }
}

} // namespace
