/*
 * Checks the settings window, Form2, mostly by what its controls do to the panel, Form1. Tables of
 * rows drive the track bars and the size and position boxes, while single tests cover dialogs,
 * hiding, focus, the button inspector and the designed layout. Some actions go through the real Qt
 * widget, by click, close or sent events, and others call the handler directly. Conversion errors
 * end up in the fixture's errors list, which is compared with the expected text. Starting values
 * matter throughout: the panel begins 250 wide and 78 high on a screen of 1024 by 768.
 */
#include "VornApp.h"
#include "AnswerDialogs.h"

#include "accessories/Unit3.h"
#include "panel/Unit1.h"
#include "settings/Unit2.h"
#include "ui/Dialogs.h"
#include "ui/Form.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <optional>

namespace {

// A press and release on a row, as the user's click.
void clickRow(ui::TListBox* box, int row)
{
    // The events go to the viewport, which is where a Qt item view receives its mouse input. The
    // row is scrolled into view first, because visualItemRect can otherwise give a place outside
    // the visible part.
    QListWidget* list = box->list();
    list->scrollToItem(list->item(row));
    const QPoint at = list->visualItemRect(list->item(row)).center();
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // without the click.
    ASSERT_TRUE(list->viewport()->rect().contains(at)) << row;
    const QPoint global = list->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    // The button being released is no longer among the buttons held down, hence NoButton for the
    // state.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
}

// The intro from the click on LOAD until every button has grown.
void runIntro()
{
    // The timer handler is called by hand, so the intro is finished without waiting for real time.
    // The inspector test relies on 45 ticks being enough for b2 to reach its width of 26.
    Form1->Image2Click(Form1->Image2);
    for (int i = 0; i < 45; ++i)
        Form1->Timer1Timer(Form1->Timer1);
}

// The offending text is quoted exactly as typed, blanks included, so an empty box gives '' at the
// start of the message.
QString invalid(const char* text) { return QStringLiteral("'%1' is not a valid integer value.").arg(QString::fromUtf8(text)); }

// One screen size with the ranges and positions the bars must have after a start on it, and the
// Left the panel then gets from the first bar.
struct StartRow {
    const char* name;
    QSize screen;
    int bar1Max, bar1Position, bar2Max, bar2Position;
    int left;
};

class SettingsStartUp : public VornApp, public ::testing::WithParamInterface<StartRow> {};

TEST_P(SettingsStartUp, TheTrackBarsPlaceThePanel)
{
    const StartRow& r = GetParam();
    // The ranges are worked out from the screen at start-up, so each row needs a fresh start with
    // its own size.
    restart(r.screen);
    EXPECT_EQ(Form2->TrackBar1->Min(), 0);
    EXPECT_EQ(Form2->TrackBar1->Max(), r.bar1Max);
    EXPECT_EQ(Form2->TrackBar1->Position(), r.bar1Position);
    EXPECT_EQ(Form2->TrackBar2->Max(), r.bar2Max);
    EXPECT_EQ(Form2->TrackBar2->Position(), r.bar2Position);
    EXPECT_EQ(Form1->Left(), r.left);
    // Top is -108 on every screen, whatever the second bar shows, because setting that bar at
    // start-up is its first change and that one jumps.
    EXPECT_EQ(Form1->Top(), -108);
    EXPECT_TRUE(Form2->trackInitDone);
    EXPECT_EQ(Form2->userName, QStringLiteral("Тирвол"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // Only the panel's width and height boxes feed the bars; the position boxes stay as designed.
    EXPECT_EQ(Form2->Edit4->Text(), QStringLiteral("213"));
    EXPECT_EQ(Form2->Edit5->Text(), QStringLiteral("212"));
}

// A maximum is the screen minus the panel: 1024 - 250 = 774 and 768 - 78 = 690. The positions come
// from the size boxes, 242 and 78, and are clipped to the maximum, so a screen 400 wide gives 150
// for both. A screen smaller than the panel gives a negative maximum, 200 - 250 = -50, which is
// ignored; the bar keeps the maximum of 10 it had and the position is clipped to that.
INSTANTIATE_TEST_SUITE_P(Screens, SettingsStartUp,
                         ::testing::Values(StartRow{"Screen1024x768", {1024, 768}, 774, 242, 690, 78, 242},
                                           StartRow{"NarrowerThanBoxPlusPanel", {400, 768}, 150, 150, 690, 78, 150},
                                           StartRow{"ExactlyBoxPlusPanel", {492, 768}, 242, 242, 690, 78, 242},
                                           StartRow{"NarrowerThanPanel", {200, 768}, 10, 10, 690, 78, 10},
                                           StartRow{"LowerThanBoxPlusPanel", {1024, 120}, 774, 242, 42, 42, 242},
                                           StartRow{"LowerThanPanel", {1024, 50}, 774, 242, 10, 10, 242}),
                         [](const auto& info) { return std::string(info.param.name); });

// One change of one bar. An empty expectPanel means that the change handler must not run at all,
// which is different from expecting it to choose some place.
struct TrackRow {
    const char* name;
    int bar;                  // 1 or 2
    bool firstChange;         // trackInitDone set back to false first
    std::optional<int> max;   // a new maximum, set before the position
    int position;             // the position set by the program
    int expectMax, expectPosition;
    std::optional<int> expectPanel;  // the panel's Left (bar 1) or Top (bar 2); none: untouched
};

class SettingsTrackBars : public VornApp, public ::testing::WithParamInterface<TrackRow> {};

TEST_P(SettingsTrackBars, ChangeRules)
{
    const TrackRow& r = GetParam();
    ui::TTrackBar* bar = r.bar == 1 ? Form2->TrackBar1 : Form2->TrackBar2;
    // A place no handler would choose shows whether the change handler ran.
    const int untouched = -1234;
    Form1->setLeft(untouched);
    Form1->setTop(untouched);
    // Start-up has already used the first change, so a row that wants to see the jump has to set
    // the flag back.
    if (r.firstChange)
        Form2->trackInitDone = false;
    // Set before the position, so that the position is clipped against the new maximum. A maximum
    // equal to the current position moves nothing and so fires nothing by itself.
    if (r.max)
        bar->setMax(*r.max);
    bar->setPosition(r.position);
    EXPECT_EQ(bar->Max(), r.expectMax);
    EXPECT_EQ(bar->Position(), r.expectPosition);
    const int panel = r.bar == 1 ? Form1->Left() : Form1->Top();
    EXPECT_EQ(panel, r.expectPanel.value_or(untouched));
    EXPECT_EQ(r.bar == 1 ? Form1->Top() : Form1->Left(), untouched);  // the other coordinate stays
    // Holds for every row: the flag was either still set from start-up or is set again by the
    // first change of the second bar.
    EXPECT_TRUE(Form2->trackInitDone);
}

// With the maximum lowered to 242, a position of 300 is clipped to 242, where the bar already
// stands, so no change is fired and the panel stays. A maximum of -1 is below the minimum of 0 and
// is dropped, so 5000 is clipped to the old 774. In the first-change row the bar does keep 300;
// only the panel goes to -108 instead.
INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsTrackBars,
    ::testing::Values(TrackRow{"Bar1MovesLeft", 1, false, {}, 500, 774, 500, 500},
                      TrackRow{"Bar1ClipsAboveMaximum", 1, false, {}, 5000, 774, 774, 774},
                      TrackRow{"Bar1ClipsBelowZero", 1, false, {}, -20, 774, 0, 0},
                      TrackRow{"Bar1SameValueFiresNothing", 1, false, {}, 242, 774, 242, {}},
                      TrackRow{"Bar1ClippedToSameValueFiresNothing", 1, false, 242, 300, 242, 242, {}},
                      TrackRow{"Bar1MaximumBelowMinimumIgnored", 1, false, -1, 5000, 774, 774, 774},
                      TrackRow{"Bar2MovesTopWithoutJumpingAgain", 2, false, {}, 300, 690, 300, 300},
                      TrackRow{"Bar2ClipsAboveMaximum", 2, false, {}, 1000, 690, 690, 690},
                      TrackRow{"Bar2SameValueFiresNothing", 2, false, {}, 78, 690, 78, {}},
                      TrackRow{"Bar2MaximumBelowMinimumIgnored", 2, false, -5, 1000, 690, 690, 690},
                      TrackRow{"Bar2FirstChangeJumpsToMinus108", 2, true, {}, 300, 690, 300, -108}),
    [](const auto& info) { return std::string(info.param.name); });

using Settings = VornApp;

TEST_F(Settings, TheFirstChangeOfTheTopBarJumpsOnceOnly)
{
    // Brings back the state before start-up, when the second bar had not been changed yet.
    Form2->trackInitDone = false;
    Form2->TrackBar2->setPosition(200);
    EXPECT_EQ(Form1->Top(), -108);
    // Has to differ from 200, because setting the position a bar already has fires no change. From
    // here on Top follows the bar, down to 0.
    Form2->TrackBar2->setPosition(201);
    EXPECT_EQ(Form1->Top(), 201);
    Form2->TrackBar2->setPosition(0);
    EXPECT_EQ(Form1->Top(), 0);
}

// The texts typed into the two size boxes and the panel size that must result. A null error means
// that nothing is reported, while an empty string means that an empty box failed and its empty
// text is quoted in the message.
struct BoxRow {
    const char* name;
    const char* first;   // Edit2 for the size, Edit5 / Edit4 for the position
    const char* second;  // Edit3 for the size
    int width, height;   // the panel afterwards
    const char* error;   // the failing box's text, or null
};

class SettingsSizeBoxes : public VornApp, public ::testing::WithParamInterface<BoxRow> {};

TEST_P(SettingsSizeBoxes, UpdateAppliesTheBoxesUpToTheFirstBadOne)
{
    const BoxRow& r = GetParam();
    Form2->Edit2->setText(QString::fromUtf8(r.first));
    Form2->Edit3->setText(QString::fromUtf8(r.second));
    // A click on the Qt button, not a call of the handler, so a failed conversion takes the way it
    // takes for a user and is reported in errors.
    Form2->Button10->button()->click();
    EXPECT_EQ(Form1->Width(), r.width);
    EXPECT_EQ(Form1->Height(), r.height);
    // The form's own idea of its size and that of the Qt widget must agree, also where the size
    // was bounded.
    EXPECT_EQ(Form1->widget()->size(), QSize(r.width, r.height));
    if (r.error) {
        EXPECT_EQ(errors, QStringList{invalid(r.error)});
    } else {
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    }
    // The boxes keep what was typed.
    EXPECT_EQ(Form2->Edit2->Text(), QString::fromUtf8(r.first));
    EXPECT_EQ(Form2->Edit3->Text(), QString::fromUtf8(r.second));
}

// The width is converted and applied before the height is looked at, so "300" with "1 2" gives 300
// by 78, while a bad width leaves 250 by 78. Leading blanks and hex with a dollar sign are
// accepted ($12C is 300), blanks inside are not. Values that fit 32 bits convert and are then held
// between 0 and twice the screen; 2147483648 is one too large and already fails as a conversion.
INSTANTIATE_TEST_SUITE_P(
    Boxes, SettingsSizeBoxes,
    ::testing::Values(BoxRow{"Designed", "242", "78", 242, 78, nullptr},
                      BoxRow{"LeadingBlankAndHex", " 300", "$12C", 300, 300, nullptr},
                      BoxRow{"EmptyWidthChangesNothing", "", "50", 250, 78, ""},
                      BoxRow{"BlankInsideWidthChangesNothing", "1 2", "50", 250, 78, "1 2"},
                      BoxRow{"BadHeightAppliesTheWidthOnly", "300", "1 2", 300, 78, "1 2"},
                      BoxRow{"EmptyHeightAppliesTheWidthOnly", "$12C", "", 300, 78, ""},
                      // Sizes the window system cannot hold are bounded on the way there.
                      BoxRow{"HugeSizeIsBounded", "2000000000", "2000000000", 2 * 1024, 2 * 768, nullptr},
                      BoxRow{"NegativeSizeBecomesZero", "-5", "-2147483648", 0, 0, nullptr},
                      BoxRow{"OutOfRangeIsAConversionError", "2147483648", "78", 250, 78, "2147483648"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, BoundedSizesKeepThePanelWorking)
{
    Form1->Show();
    // The width ends at the upper bound and the height at the lower one, so the timers below work
    // with both extremes.
    Form2->Edit2->setText(QStringLiteral("2000000000"));
    Form2->Edit3->setText(QStringLiteral("-7"));
    Form2->Button10Click(Form2->Button10);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form1->Width(), 2 * 1024);
    EXPECT_EQ(Form1->Height(), 0);
    // The collapse timer works with the height the window really has: it snaps to 26 and,
    // expanding, adds 3 in the same tick.
    Form1->svorotTimer(Form1->svorot);
    EXPECT_EQ(Form1->Height(), 29);
    // At the right edge the slide timer computes with the real width.
    Form2->RadioButton2->setChecked(true);
    // This is -1022, two to the right of the place where a panel 2048 wide ends at the screen's
    // edge. Two ticks must bring it to -1024 and no further. With the typed 2000000000 in the
    // calculation the target would be far away.
    Form1->setLeft(1024 - 2 * 1024 + 2);
    Form1->openTimer(Form1->open);
    Form1->openTimer(Form1->open);
    EXPECT_EQ(Form1->Left(), 1024 - 2 * 1024);
    Form1->Repaint();
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// The panel afterwards is given as left and topPos, since top already says which side is chosen.
// The error field works as in BoxRow: null for none, an empty string for an empty box.
struct PositionRow {
    const char* name;
    bool top;           // "Сверху" checked, else "Справа"
    const char* up;     // Edit4
    const char* side;   // Edit5
    int left, topPos;   // the panel afterwards
    const char* error;
};

class SettingsPositionBoxes : public VornApp, public ::testing::WithParamInterface<PositionRow> {};

TEST_P(SettingsPositionBoxes, UpdateConvertsOnlyTheBoxOfTheCurrentSide)
{
    const PositionRow& r = GetParam();
    // Known starting places, so that the coordinate which must not change can be told from one
    // that was set.
    Form1->setLeft(100);
    Form1->setTop(50);
    (r.top ? Form2->RadioButton1 : Form2->RadioButton2)->setChecked(true);
    Form2->Edit4->setText(QString::fromUtf8(r.up));
    Form2->Edit5->setText(QString::fromUtf8(r.side));
    // Which box is read depends on the radio button at the moment of the click, so the side is
    // chosen before this.
    Form2->Button3->button()->click();
    EXPECT_EQ(Form1->Left(), r.left);
    EXPECT_EQ(Form1->Top(), r.topPos);
    if (r.error) {
        EXPECT_EQ(errors, QStringList{invalid(r.error)});
    } else {
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    }
}

// At the top only the side box is read and sets Left; at the right only the up box is read and
// sets Top. Hence "x" in the up box does no harm at the top, and an empty side box none at the
// right. A failed conversion leaves the panel at 100, 50. Negative places are taken as they are:
// "-300" gives a Left of -300.
INSTANTIATE_TEST_SUITE_P(
    Boxes, SettingsPositionBoxes,
    ::testing::Values(PositionRow{"DesignedAtTheTop", true, "213", "212", 212, 50, nullptr},
                      PositionRow{"DesignedAtTheRight", false, "213", "212", 100, 213, nullptr},
                      PositionRow{"TopLeadingBlank", true, "x", " 300", 300, 50, nullptr},
                      PositionRow{"RightHex", false, "$12C", "", 100, 300, nullptr},
                      PositionRow{"TopEmptySideBox", true, "213", "", 100, 50, ""},
                      PositionRow{"TopBlankInsideSideBox", true, "213", "1 2", 100, 50, "1 2"},
                      PositionRow{"RightEmptyUpBox", false, "", "212", 100, 50, ""},
                      PositionRow{"NegativeLeft", true, "", "-300", -300, 50, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, NameColourComesFromTheColourDialogPresetToTheLastConfirmedColour)
{
    std::vector<ui::TColor> presets;
    std::optional<ui::TColor> answer = ui::RGB(200, 10, 30);
    // The answer is captured by reference, so changing it between clicks changes what the next
    // dialog does. An empty answer returns false, which stands for Cancel, and leaves the dialog's
    // colour alone.
    answerDialogs<ui::TColorDialog>(*app, [&](ui::TColorDialog& dialog) {
        presets.push_back(dialog.Color());
        if (answer)
            dialog.setColor(*answer);
        return answer.has_value();
    });
    Form2->Button11->button()->click();
    EXPECT_EQ(Form1->Label2->FontColor(), ui::RGB(200, 10, 30));
    answer.reset();  // Cancel
    Form2->Button11Click(Form2->Button11);
    EXPECT_EQ(Form1->Label2->FontColor(), ui::RGB(200, 10, 30));
    answer = ui::RGB(0, 0, 255);
    Form2->Button11Click(Form2->Button11);
    EXPECT_EQ(Form1->Label2->FontColor(), ui::RGB(0, 0, 255));
    // One preset for each opening: black as designed, then the confirmed colour, then that colour
    // again because the cancelled dialog in between did not replace it. The last answer, blue, is
    // never seen as a preset.
    EXPECT_EQ(presets, (std::vector<ui::TColor>{ui::clBlack, ui::RGB(200, 10, 30), ui::RGB(200, 10, 30)}));
}

TEST_F(Settings, WavesButtonsShowAndHideTheStrip)
{
    EXPECT_FALSE(Form1->Image1->Visible());
    Form2->Button1->button()->click();
    EXPECT_TRUE(Form1->Image1->Visible());
    // A second press leaves the strip visible: the button sets the state and does not toggle it.
    Form2->Button1Click(Form2->Button1);
    EXPECT_TRUE(Form1->Image1->Visible());
    Form2->Button13->button()->click();
    EXPECT_FALSE(Form1->Image1->Visible());
}

TEST_F(Settings, PaintButtonsOpenTheIconPainter)
{
    Form2->Show();
    Form2->Button9->button()->click();
    EXPECT_TRUE(Form3->Visible());
    EXPECT_TRUE(Form2->Visible());
    // Hidden again so that the second button has to open it itself for the check below to hold.
    Form3->Hide();

    Form2->Edit1->setText(QStringLiteral("Петя"));
    Form2->Button2Click(Form2->Button2);
    EXPECT_TRUE(Form3->Visible());
    EXPECT_FALSE(Form2->Visible());
    // Hiding ran the hide handler.
    EXPECT_EQ(Form1->Label2->Caption(), QStringLiteral("Петя"));
    // The hide handler takes the label's visibility from CheckBox2, which is not checked here, and
    // its caption from Edit1.
    EXPECT_FALSE(Form1->Label2->Visible());
}

TEST_F(Settings, TheCloseBoxHidesTheWindowAndRunsTheHideHandler)
{
    Form2->Show();
    // Made visible first, so that the hide handler has something to switch off.
    Form1->Label2->setVisible(true);
    Form2->Edit1->setText(QStringLiteral("Коля"));
    // Closes the Qt widget as the window's close box does. The form must answer by hiding: it is
    // shown again further down and still holds its text and check mark.
    Form2->widget()->close();
    EXPECT_FALSE(Form2->Visible());
    EXPECT_FALSE(Form2->widget()->isVisible());
    EXPECT_FALSE(Form1->Label2->Visible());
    EXPECT_EQ(Form1->Label2->Caption(), QStringLiteral("Коля"));
    EXPECT_FALSE(app->Terminated());

    Form2->Show();
    Form2->CheckBox2->setChecked(true);
    Form2->widget()->close();
    EXPECT_TRUE(Form1->Label2->Visible());
    // The window comes back as it was left.
    Form2->Show();
    EXPECT_EQ(Form2->Edit1->Text(), QStringLiteral("Коля"));
    EXPECT_TRUE(Form2->CheckBox2->Checked());
}

// The window is drawn once with the button and once without it; equal pictures mean that no part
// of it shows. This is repeated for several pages, since each page paints its own area over the
// button.
TEST_F(Settings, TheCoveredButtonCannotBeSeen)
{
    Form2->Show();
    for (ui::TTabSheet* page : {Form2->KOr, Form2->pre, Form2->TabSheet4}) {
        Form2->PageControl2->setActivePage(page);
        const QImage covered = Form2->widget()->grab().toImage();
        // Only the Qt widget is hidden, and it is shown again below, so that the next page is once
        // more compared with the button in place.
        Form2->Button2->widget()->hide();
        EXPECT_EQ(Form2->widget()->grab().toImage(), covered) << page->Caption().toStdString();
        Form2->Button2->widget()->show();
    }
}

// The parameter is the key that is pressed. The three keys take different ways through Qt: a push
// button reacts to Space on the release and to Return or Enter on the press.
class SettingsCoveredButton : public VornApp, public ::testing::WithParamInterface<Qt::Key> {};

TEST_P(SettingsCoveredButton, HoldsTheFocusAtFirstActivationAndTheKeyboardPressesIt)
{
    // The page control lies over the button, which comes first in the tab order.
    EXPECT_TRUE(Form2->PageControl2->widget()->geometry().contains(Form2->Button2->widget()->geometry()));
    Form1->b2Click(Form1->b2);
    // Qt gives a window's widget the focus only once the window is active, and that can come later
    // than the call that shows it.
    ASSERT_TRUE(waitFor([] { return QApplication::activeWindow() == Form2->widget(); }));
    QWidget* focus = QApplication::focusWidget();
    // An ASSERT, because the events below are sent to this widget and must not go to null or to
    // another control.
    ASSERT_EQ(focus, Form2->Button2->widget());
    EXPECT_FALSE(Form3->Visible());

    const Qt::Key key = GetParam();
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(focus, &press);
    // Sent to the widget kept in focus and not to the current focus widget, which may have changed
    // if the press already hid the window. Space needs this event to count as a click.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(focus, &release);
    EXPECT_TRUE(Form3->Visible());
    EXPECT_FALSE(Form2->Visible());
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingsCoveredButton, ::testing::Values(Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter),
                         [](const auto& info) {
                             return std::string(info.param == Qt::Key_Space ? "Space" : info.param == Qt::Key_Return ? "Return" : "Enter");
                         });

// Starts every test with the settings window shown and the inspector's page in front, as clickRow
// works from the real geometry of the list.
class ButtonInspector : public VornApp {
protected:
    void SetUp() override
    {
        // Has to run first, since it creates the program and with it Form2.
        VornApp::SetUp();
        Form2->Show();
        Form2->PageControl2->setActivePage(Form2->pre);
    }
    QStringList boxes() const
    {
        // The order is left, top, width, height and name, which is the order of every list the
        // tests compare with.
        return {Form2->le->Text(), Form2->up->Text(), Form2->Edit6->Text(), Form2->Edit7->Text(), Form2->na->Text()};
    }
};

TEST_F(ButtonInspector, ShowsTheButtonAsItIsAtTheClick)
{
    // Before any click the boxes hold their designed texts, which are just placeholders for the
    // values.
    EXPECT_EQ(boxes(), QStringList({"le", "up", "wi", "he", "na"}));
    EXPECT_TRUE(Form2->Image1->Picture()->Empty());
    clickRow(Form2->ListBox1, 1);
    EXPECT_EQ(boxes(), QStringList({"25", "0", "0", "25", "na"}));  // before the intro: 0 wide
    EXPECT_EQ(Form2->Image1->Picture()->image(), Form1->b2->Picture()->image());

    runIntro();
    // Makes sure that the width really changed. Without that, the unchanged boxes below would
    // prove nothing.
    ASSERT_EQ(Form1->b2->Width(), 26);
    EXPECT_EQ(boxes(), QStringList({"25", "0", "0", "25", "na"}));  // nothing follows the button
    clickRow(Form2->ListBox1, 1);
    EXPECT_EQ(boxes(), QStringList({"25", "0", "26", "25", "na"}));
    clickRow(Form2->ListBox1, 0);
    // Each click rewrites four boxes: b1 differs from b2 only in its left, 0 against 25. The name
    // box is left out and keeps its designed text.
    EXPECT_EQ(boxes(), QStringList({"0", "0", "26", "25", "na"}));
    EXPECT_EQ(Form2->Image1->Picture()->image(), Form1->b1->Picture()->image());
}

TEST_F(ButtonInspector, RowsWithoutAButtonLeaveThePreviousValues)
{
    clickRow(Form2->ListBox1, 4);
    // Row 4 stands for b5, at a left of 100, and its width is 0 because the intro has not run.
    const QStringList player = {"100", "0", "0", "25", "na"};
    EXPECT_EQ(boxes(), player);
    const QImage picture = Form1->b5->Picture()->image();
    // The first six rows belong to the buttons b1 to b6. On the seven after them the selection
    // moves, but boxes and picture still show b5.
    for (int row = 6; row <= 12; ++row) {
        clickRow(Form2->ListBox1, row);
        EXPECT_EQ(Form2->ListBox1->ItemIndex(), row);
        EXPECT_EQ(boxes(), player) << row;
        EXPECT_EQ(Form2->Image1->Picture()->image(), picture) << row;
    }
}

TEST_F(ButtonInspector, TheCopiedPictureIsRefreshedOnlyByClickingTheRowAgain)
{
    clickRow(Form2->ListBox1, 5);
    const QImage normal = Form1->b6->Picture()->image();
    EXPECT_EQ(Form2->Image1->Picture()->image(), normal);
    // Changes the button's picture after it was copied. The inspector must go on showing the old
    // one, as it holds a copy and not a link.
    Form1->b6->Picture()->Assign(*Form1->Imtemp->Picture());
    // Guards the test itself: with two equal pictures the checks around it would pass whatever the
    // inspector did.
    ASSERT_NE(Form1->b6->Picture()->image(), normal);
    EXPECT_EQ(Form2->Image1->Picture()->image(), normal);
    // The row is already selected, so this works only if the inspector reacts to the click and not
    // to a change of selection.
    clickRow(Form2->ListBox1, 5);
    EXPECT_EQ(Form2->Image1->Picture()->image(), Form1->Imtemp->Picture()->image());
}

TEST_F(Settings, EveryControlHasItsDesignedCaptionAndPlace)
{
    struct Row {
        ui::TControl* control;
        ui::TWinControl* parent;
        int left, top, width, height;  // width -1: a label sized to its text
        const char* caption;
    };
    TForm2* f = Form2;
    // Places are relative to the parent named in the row, not to the window. A null caption means
    // that the text is not compared, as for bars, lists and pictures. A new control needs a row
    // here to be checked at all.
    const Row rows[] = {
        {f->Button2, f, 8, 232, 97, 25, "Рисовать значок"},
        {f->PageControl2, f, 0, 0, 505, 385, nullptr},
        {f->GroupBox2, f->KOr, 160, 8, 153, 161, "Размеры окна"},
        {f->Label3, f->GroupBox2, 20, 18, -1, -1, "Ширина:"},
        {f->Edit2, f->GroupBox2, 16, 38, 73, 21, "242"},
        {f->Label4, f->GroupBox2, 88, 64, -1, -1, "Высота:"},
        {f->Edit3, f->GroupBox2, 56, 88, 73, 21, "78"},
        {f->Button10, f->GroupBox2, 16, 120, 75, 25, "Обновить"},
        {f->GroupBox3, f->KOr, 320, 8, 177, 161, "Расположение окна"},
        {f->TrackBar1, f->GroupBox3, 8, 19, 25, 119, nullptr},
        {f->Label6, f->GroupBox3, 36, 18, -1, -1, "Вверх:"},
        {f->Edit4, f->GroupBox3, 32, 38, 73, 21, "213"},
        {f->Label5, f->GroupBox3, 80, 72, -1, -1, "Вбок:"},
        {f->Edit5, f->GroupBox3, 72, 88, 73, 21, "212"},
        {f->Button3, f->GroupBox3, 46, 128, 75, 25, "Обновить"},
        {f->TrackBar2, f->GroupBox3, 144, 22, 25, 113, nullptr},
        {f->GroupBox5, f->KOr, 8, 168, 185, 185, "Заставка"},
        {f->zavkl, f->GroupBox5, 8, 16, 81, 17, "Включена"},
        {f->RadioButton3, f->GroupBox5, 24, 48, 113, 17, "Cтандартная (TO)"},
        {f->RadioButton4, f->GroupBox5, 24, 72, 113, 17, "Надпись:"},
        {f->Edit9, f->GroupBox5, 32, 96, 121, 21, "TARVEK OLMUND"},
        {f->GroupBox7, f->KOr, 200, 168, 137, 185, "Волны внизу экрашки"},
        {f->Button1, f->GroupBox7, 16, 40, 75, 25, "Включить"},
        {f->Button13, f->GroupBox7, 16, 104, 75, 25, "Выключить"},
        {f->GroupBox6, f->KOr, 344, 168, 153, 185, "Кнопки"},
        {f->Button6, f->GroupBox6, 16, 40, 121, 25, "Горизонтировать"},
        {f->Button7, f->GroupBox6, 16, 72, 121, 25, "Вертицировать"},
        {f->GroupBox8, f->Cars, 8, 8, 105, 89, "Цвет "},
        {f->Button11, f->GroupBox8, 16, 48, 75, 25, "Текст на бэк"},
        {f->GroupBox9, f->Cars, 120, 8, 161, 89, "Папка \"Игры\""},
        {f->CheckBox3, f->GroupBox9, 8, 16, 121, 17, "Включить из файла"},
        {f->Label13, f->GroupBox9, 5, 37, -1, -1, "Позволяет прописывать "},
        {f->Label14, f->GroupBox9, 7, 52, -1, -1, "пути до файлов в блокноте"},
        {f->ListBox1, f->pre, 16, 16, 121, 177, nullptr},
        {f->Button4, f->pre, 16, 200, 75, 25, "Добавить"},
        {f->GroupBox4, f->pre, 160, 8, 361, 257, "Свойства"},
        {f->Label7, f->GroupBox4, 16, 32, -1, -1, "Влево:"},
        {f->le, f->GroupBox4, 14, 53, 67, 21, "le"},
        {f->Label8, f->GroupBox4, 16, 80, -1, -1, "Вверх:"},
        {f->up, f->GroupBox4, 16, 104, 65, 21, "up"},
        {f->Label12, f->GroupBox4, 104, 24, -1, -1, "Свойство:"},
        {f->ListBox2, f->GroupBox4, 96, 56, 105, 97, nullptr},
        {f->Label9, f->GroupBox4, 264, 16, -1, -1, "Название"},
        {f->na, f->GroupBox4, 240, 40, 81, 21, "na"},
        {f->CheckBox1, f->GroupBox4, 224, 88, 97, 17, "Растягивать"},
        {f->Label10, f->GroupBox4, 232, 114, -1, -1, "в ширину"},
        {f->Edit6, f->GroupBox4, 288, 112, 65, 21, "wi"},
        {f->Label11, f->GroupBox4, 232, 139, -1, -1, "в длинну"},
        {f->Edit7, f->GroupBox4, 288, 136, 65, 21, "he"},
        {f->Image1, f->GroupBox4, 304, 192, 25, 25, nullptr},
        {f->Button8, f->GroupBox4, 8, 224, 81, 25, "ПРИМЕНИТЬ"},
        {f->Button9, f->GroupBox4, 176, 224, 75, 25, "Рисовать"},
        {f->Button5, f->GroupBox4, 256, 224, 75, 25, "Картинка"},
        {f->Memo1, f->TabSheet1, 16, 24, 185, 241, nullptr},
        {f->CheckBox4, f->TabSheet2, 8, 24, 97, 17, "Работает 1"},
        {f->Edit8, f->TabSheet2, 8, 48, 121, 21, "Edit8"},
        {f->Edit10, f->TabSheet2, 8, 88, 121, 21, "Edit10"},
        {f->CheckBox5, f->TabSheet2, 184, 24, 97, 17, "Работает 2"},
        {f->Edit11, f->TabSheet2, 184, 48, 121, 21, "Edit11"},
        {f->Edit12, f->TabSheet2, 184, 88, 121, 21, "Edit12"},
        {f->CheckBox6, f->TabSheet2, 344, 24, 97, 17, "Работает 3"},
        {f->Edit13, f->TabSheet2, 344, 48, 121, 21, "Edit13"},
        {f->Edit14, f->TabSheet2, 344, 88, 121, 21, "Edit14"},
        {f->Button14, f->TabSheet2, 400, 328, 75, 25, "Принять"},
        {f->ListBox3, f->TabSheet3, 16, 24, 177, 201, nullptr},
        {f->Button15, f->TabSheet3, 120, 232, 75, 25, "Применить"},
    };
    for (const Row& r : rows) {
        // Names the row in failure messages. Rows without a caption are named by their place, such
        // as "8,19" for the first track bar.
        const QString what = r.caption ? QString::fromUtf8(r.caption) : QString::number(r.left) + QLatin1Char(',') + QString::number(r.top);
        SCOPED_TRACE(what.toStdString());
        // Children sit in the parent's client widget, which need not be the parent's own widget,
        // so a tab or group box is compared through clientWidget.
        EXPECT_EQ(r.control->widget()->parentWidget(), r.parent->clientWidget());
        EXPECT_EQ(r.control->Left(), r.left);
        EXPECT_EQ(r.control->Top(), r.top);
        if (r.width >= 0) {
            EXPECT_EQ(r.control->Width(), r.width);
            EXPECT_EQ(r.control->Height(), r.height);
        } else {
            // A label's size depends on the font, so it is only required to have some width.
            EXPECT_GT(r.control->Width(), 0);
        }
        if (!r.caption)
            continue;
        const QString caption = QString::fromUtf8(r.caption);
        // The text has to be read through the concrete type, as TEdit has Text and the others have
        // Caption. A row with a caption whose control matches none of these casts fails the test,
        // so a new kind of control needs its own branch.
        if (auto* b = dynamic_cast<ui::TButton*>(r.control))
            EXPECT_EQ(b->Caption(), caption);
        else if (auto* e = dynamic_cast<ui::TEdit*>(r.control))
            EXPECT_EQ(e->Text(), caption);
        else if (auto* c = dynamic_cast<ui::TCheckBox*>(r.control))
            EXPECT_EQ(c->Caption(), caption);
        else if (auto* l = dynamic_cast<ui::TLabel*>(r.control))
            EXPECT_EQ(l->Caption(), caption);
        else if (auto* g = dynamic_cast<ui::TGroupBox*>(r.control))
            EXPECT_EQ(g->Caption(), caption);
        else
            ADD_FAILURE() << "no caption to compare";
    }

    QStringList tabs;
    for (int i = 0; i < f->PageControl2->PageCount(); ++i)
        tabs << f->PageControl2->Page(i)->Caption();
    EXPECT_EQ(tabs, QStringList({"Общие", "Общие 2", "Кнопки", "О программе", "Main окно", "ЯзыГ", "Гейм окно"}));
    EXPECT_EQ(f->PageControl2->ActivePage(), f->TabSheet4);

    EXPECT_TRUE(f->zavkl->Checked());
    EXPECT_TRUE(f->RadioButton3->Checked());
    EXPECT_FALSE(f->RadioButton4->Enabled());
    EXPECT_FALSE(f->Edit9->Enabled());
    for (ui::TCheckBox* box : {f->CheckBox1, f->CheckBox3, f->CheckBox4, f->CheckBox5, f->CheckBox6})
        EXPECT_FALSE(box->Checked());
    // The screen-saver choices are a group of their own, apart from the panel side.
    EXPECT_TRUE(f->RadioButton1->Checked());
    EXPECT_TRUE(f->RadioButton3->Checked());
    EXPECT_EQ(f->ColorDialog1->Color(), ui::clBlack);
    // Rows 0 to 12. The inspector tests click them by index, so a row inserted or moved here
    // changes what those tests pick.
    EXPECT_EQ(f->ListBox1->Count(), 13);
    EXPECT_EQ(f->ListBox1->Item(0), QStringLiteral("Кнопка \"Выход\""));
    EXPECT_EQ(f->ListBox1->Item(12), QStringLiteral("Кнопка \"Свернуть\""));
    EXPECT_EQ(f->ListBox1->ItemIndex(), -1);
    EXPECT_EQ(f->ListBox2->Items(), QStringList({"Запустить файл", "Погасить экран", "Свойства экрана"}));
    EXPECT_EQ(f->ListBox3->Count(), 18);
    EXPECT_EQ(f->ListBox3->Item(0), QStringLiteral("Русский"));
    EXPECT_EQ(f->ListBox3->Item(9), QStringLiteral("Russian"));
    EXPECT_EQ(f->ListBox3->Item(17), QStringLiteral("Нашего президента"));
    EXPECT_TRUE(f->Memo1->ReadOnly());
    EXPECT_EQ(f->Memo1->Lines().size(), 18);
    EXPECT_EQ(f->Memo1->Lines().front(), QStringLiteral("Tarvek Olmund"));
    EXPECT_TRUE(f->Image1->Picture()->Empty());
}

// Every caption fits its control in the design font, and every control lies inside its parent;
// only the inspector's group box reaches past its tab, as designed.
TEST_F(Settings, CaptionsFitAndNothingIsCutOff)
{
    Form2->Show();
    // Everything is measured in the one design font, so a caption is judged by the room it was
    // designed for.
    const QFontMetrics fm(ui::designFont());
    for (int i = 0; i < Form2->PageControl2->PageCount(); ++i) {
        Form2->PageControl2->setActivePageIndex(i);
        // Lets Qt finish the layout of the page just switched to before sizes are read from it.
        QCoreApplication::processEvents();
        QWidget* page = Form2->PageControl2->Page(i)->widget();
        for (QWidget* w : page->findChildren<QWidget*>()) {
            QWidget* parent = w->parentWidget();
            // Only the controls themselves, not the parts Qt builds inside them.
            if (!w->isVisibleTo(page) || !(parent == page || qobject_cast<QGroupBox*>(parent)))
                continue;
            int needed = 0;
            QString text;
            const QStyle* style = w->style();
            if (auto* b = qobject_cast<QPushButton*>(w)) {
                // Inside the bevel and the default-button frame.
                text = b->text();
                // The text width plus the frame on both sides. The style is asked for the frame,
                // so the sum stays right under another Qt style.
                needed = fm.horizontalAdvance(text) +
                         2 * (style->pixelMetric(QStyle::PM_DefaultFrameWidth) + style->pixelMetric(QStyle::PM_ButtonDefaultIndicator));
            } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
                text = c->text();
                // The indicator, the gap after it and the text have to fit side by side.
                needed = style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) +
                         fm.horizontalAdvance(text);
            } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
                text = r->text();
                needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                         style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) + fm.horizontalAdvance(text);
            } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
                text = g->title();
                // Leaves 8 pixels free on each side of the title.
                needed = fm.horizontalAdvance(text) + 2 * 8;
            } else if (auto* l = qobject_cast<QLabel*>(w)) {
                text = l->text();
                needed = fm.horizontalAdvance(text);
            }
            // Controls without a caption, such as edits and lists, skip the width check but are
            // still tested for lying inside their parent.
            if (!text.isEmpty()) {
                EXPECT_LE(needed, w->width()) << text.toStdString();
            }
            // The inspector's group box starts at 160 and is 361 wide, so it ends at 521, past the
            // 505 of the page control.
            if (w != Form2->GroupBox4->widget()) {
                EXPECT_TRUE(parent->rect().contains(w->geometry()))
                    << text.toStdString() << " at " << w->x() << "," << w->y() << " in " << parent->width() << "x" << parent->height();
            }
        }
    }
    // The credits show whole, with no scroll bar.
    Form2->PageControl2->setActivePage(Form2->TabSheet1);
    QCoreApplication::processEvents();
    // A maximum of 0 means that there is nothing to scroll to, so every line fits the height of
    // the memo.
    EXPECT_EQ(Form2->Memo1->memo()->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(Form2->Memo1->memo()->verticalScrollBar()->isVisible());

    int tabs = 0;
    QTabBar* bar = Form2->PageControl2->tabs()->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        // Each tab must be at least as wide as its text, as otherwise Qt would shorten the
        // caption.
        EXPECT_GE(bar->tabRect(i).width(), fm.horizontalAdvance(bar->tabText(i))) << bar->tabText(i).toStdString();
        tabs += bar->tabRect(i).width();
    }
    // All tabs together fit into the width of the page control, 505, so none of them is pushed out
    // of sight.
    EXPECT_LE(tabs, Form2->PageControl2->Width());
}

} // namespace
