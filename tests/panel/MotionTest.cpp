/*
 * Advances the panel's two animations by calling their timer handlers directly, so positions and
 * heights can be checked tick by tick. One handler creeps the panel towards the edge chosen by
 * Form2's radio buttons; the other changes its height in the direction given by collapsed.
 * Dragging writes the same Left and Top that the slide handler later corrects, so the tests also
 * run one after the other.
 */
#include "VornApp.h"

#include "panel/Unit1.h"
#include "settings/Unit2.h"

#include <vector>

namespace {

class Motion : public VornApp {
protected:
    void tickOpen(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            Form1->openTimer(Form1->open);
    }
    // Records the height after each call. The handler is called even when its timer is disabled,
    // so callers check Enabled separately.
    std::vector<int> svorotHeights(int ticks)
    {
        std::vector<int> h;
        for (int i = 0; i < ticks; ++i) {
            Form1->svorotTimer(Form1->svorot);
            h.push_back(Form1->Height());
        }
        return h;
    }
};

TEST_F(Motion, TheSlideTimerCreepsThePanelDownToTheTopEdgeInOneHundredAndEightTicks)
{
    ASSERT_EQ(Form1->Top(), -108);
    const int left = Form1->Left();
    tickOpen();
    EXPECT_EQ(Form1->Color(), 4403u);
    EXPECT_EQ(Form1->Top(), -107);
    // One pixel per tick: 1 + 106 ticks take Top from -108 to -1, and the 108th reaches 0.
    tickOpen(106);
    EXPECT_EQ(Form1->Top(), -1);
    tickOpen();
    EXPECT_EQ(Form1->Top(), 0);
    tickOpen(50);
    EXPECT_EQ(Form1->Top(), 0);
    EXPECT_EQ(Form1->Left(), left);  // Left is free at the top edge
    // Overshoot is corrected at the same pace, so 5 needs five ticks to return to 0.
    Form1->setTop(5);
    tickOpen(5);
    EXPECT_EQ(Form1->Top(), 0);
}

TEST_F(Motion, AtTheRightEdgeThePanelSettlesFlushAndTopIsFree)
{
    Form2->RadioButton2->setChecked(true);
    EXPECT_FALSE(Form2->RadioButton1->Checked());
    Form1->setLeft(770);
    Form1->setTop(300);
    tickOpen(4);
    // The 250-wide panel rests with its right side at 774 + 250 = 1024. From 770 that takes four
    // ticks, from 780 six.
    EXPECT_EQ(Form1->Left(), 774);
    tickOpen(20);
    EXPECT_EQ(Form1->Left(), 774);
    EXPECT_EQ(Form1->Top(), 300);
    Form1->setLeft(780);
    tickOpen(6);
    EXPECT_EQ(Form1->Left(), 774);

    // Back to the top: Top creeps to 0 while Left stays where it was.
    Form2->RadioButton1->setChecked(true);
    tickOpen(300);
    EXPECT_EQ(Form1->Top(), 0);
    EXPECT_EQ(Form1->Left(), 774);
}

TEST_F(Motion, CollapsingRunsDownToTwentySevenAndRestsThereWithTheTimerRunning)
{
    ASSERT_EQ(Form1->Height(), 78);
    Form1->bupClick(Form1->bup);
    EXPECT_EQ(Form1->collapsed, 1);
    EXPECT_TRUE(Form1->svorot->Enabled());
    std::vector<int> expected;
    // Steps of 3 from 75 to 27 make 17 heights, the number of ticks requested below; expanding
    // from 30 to 78 takes 17 as well.
    for (int h = 75; h >= 27; h -= 3)
        expected.push_back(h);
    EXPECT_EQ(svorotHeights(17), expected);
    EXPECT_EQ(svorotHeights(3), (std::vector<int>{27, 27, 27}));
    EXPECT_TRUE(Form1->svorot->Enabled());

    Form1->bupClick(Form1->bup);
    EXPECT_EQ(Form1->collapsed, 0);
    expected.clear();
    for (int h = 30; h <= 78; h += 3)
        expected.push_back(h);
    EXPECT_EQ(svorotHeights(17), expected);
    EXPECT_TRUE(Form1->svorot->Enabled());
    svorotHeights(1);  // the tick after reaching 78 stops the timer
    EXPECT_EQ(Form1->Height(), 78);
    EXPECT_FALSE(Form1->svorot->Enabled());
}

TEST_F(Motion, AClickDuringTheAnimationReversesItAtOnce)
{
    Form1->bupClick(Form1->bup);
    EXPECT_EQ(svorotHeights(4), (std::vector<int>{75, 72, 69, 66}));
    // Only the direction flips: the height goes on from 66, without first finishing the collapse.
    Form1->bupClick(Form1->bup);
    EXPECT_EQ(svorotHeights(4), (std::vector<int>{69, 72, 75, 78}));
}

TEST_F(Motion, HeightsOutsideTheRangeAreClampedByTheCollapseTimer)
{
    // Below 27: snaps to 26 and stops; expanding adds 3 once in the same tick.
    Form1->setHeight(10);
    Form1->svorot->setEnabled(true);
    Form1->svorotTimer(Form1->svorot);
    EXPECT_EQ(Form1->Height(), 29);
    EXPECT_FALSE(Form1->svorot->Enabled());

    // Collapsing from below 27: 26, and nothing more.
    Form1->collapsed = 1;
    Form1->setHeight(20);
    Form1->svorotTimer(Form1->svorot);
    EXPECT_EQ(Form1->Height(), 26);

    // Above 78, either direction: 78 and stop.
    for (int collapsed : {0, 1}) {
        Form1->collapsed = collapsed;
        Form1->setHeight(200);
        // The previous round stopped the timer, so it is enabled again to show that this tick
        // stops it.
        Form1->svorot->setEnabled(true);
        Form1->svorotTimer(Form1->svorot);
        EXPECT_EQ(Form1->Height(), 78) << collapsed;
        EXPECT_FALSE(Form1->svorot->Enabled());
    }
}

TEST_F(Motion, DraggingPutsThePanelAtThePointersPositionInsideTheHandle)
{
    tickOpen(108);
    Form1->b3MouseMove(Form1->b3, {}, 10, 12);
    EXPECT_EQ(Form1->Top(), 0);  // no press yet: nothing moves
    Form1->b3MouseDown(Form1->b3, ui::TMouseButton::mbLeft, {}, 3, 3);
    // The move's coordinates become Left and Top directly. The press at (3, 3) only starts the
    // drag and is not subtracted, so (10, 12) puts the panel at 10, 12.
    Form1->b3MouseMove(Form1->b3, {}, 10, 12);
    EXPECT_EQ(Form1->Left(), 10);
    EXPECT_EQ(Form1->Top(), 12);
    Form1->b3MouseMove(Form1->b3, {}, -40, 300);  // held outside the handle
    // Dragging applies no limits, so negative positions are kept.
    EXPECT_EQ(Form1->Left(), -40);
    EXPECT_EQ(Form1->Top(), 300);
    Form1->b3MouseUp(Form1->b3, ui::TMouseButton::mbLeft, {}, -40, 300);
    Form1->b3MouseMove(Form1->b3, {}, 10, 12);
    EXPECT_EQ(Form1->Left(), -40);
    // With the top edge selected, 300 ticks bring Top from 300 to 0 and leave Left where the drag
    // put it.
    tickOpen(300);
    EXPECT_EQ(Form1->Top(), 0);
    EXPECT_EQ(Form1->Left(), -40);
}

} // namespace
