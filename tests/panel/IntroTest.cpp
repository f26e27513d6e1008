/*
 * Steps the panel's intro by calling its Timer1 handler directly, so each call stands for one
 * interval and captions and widths can be checked between ticks. introStep carries the state:
 * steps 0 to 14 spell the banner and replace it with the name, and step 15 repeats while the
 * button images widen. The last test lets the event loop fire the timer instead.
 */
#include "VornApp.h"

#include "panel/Unit1.h"
#include "settings/Unit2.h"


namespace {

class Intro : public VornApp {
protected:
    // Works whether or not Timer1 is enabled, which lets a test set introStep by hand and skip the
    // click on Image2.
    void tick() { Form1->Timer1Timer(Form1->Timer1); }
    std::vector<ui::TImage*> firstRow() const
    {
        return {Form1->b1, Form1->b2, Form1->b3, Form1->b4, Form1->b5, Form1->b6, Form1->b7, Form1->b8, Form1->bup};
    }
    std::vector<ui::TImage*> secondRow() const { return {Form1->c1, Form1->c2, Form1->c3}; }
};

TEST_F(Intro, LoadStartsTheTimerAndSpellsTheBannerOneCharacterPerTick)
{
    Form1->Image2Click(Form1->Image2);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_FALSE(Form1->Image2->Visible());

    tick();  // step 0
    EXPECT_EQ(Form1->Label1->Caption(), QString());
    EXPECT_EQ(Form1->introStep, 1);
    const QString banner = QStringLiteral("TARVEK OLMUND");
    // The banner has 13 characters, so the loop covers all but the last, whose tick also changes
    // the interval.
    for (int k = 1; k <= 12; ++k) {
        tick();
        EXPECT_EQ(Form1->Label1->Caption(), banner.left(k)) << k;
        EXPECT_EQ(Form1->introStep, k + 1);
        EXPECT_EQ(Form1->Timer1->Interval(), 100);
    }
    tick();  // the thirteenth character comes with the one-second pause
    EXPECT_EQ(Form1->Label1->Caption(), banner);
    EXPECT_EQ(Form1->Timer1->Interval(), 1000);
    EXPECT_EQ(Form1->introStep, 14);
    EXPECT_EQ(Form1->b1->Width(), 0);

    // Changing the edit box after start-up tells the stored name apart from the box's present
    // text.
    Form2->Edit1->setText(QStringLiteral("Другое имя"));
    tick();  // step 14: the banner gives way to the name read at start-up
    EXPECT_EQ(Form1->Label1->Caption(), QString());
    EXPECT_EQ(Form1->Label2->Caption(), QStringLiteral("Тирвол"));
    EXPECT_FALSE(Form1->Label2->Visible());
    EXPECT_EQ(Form1->Timer1->Interval(), 100);
    EXPECT_EQ(Form1->introStep, 15);
    EXPECT_EQ(Form1->b1->Width(), 0);
}

TEST_F(Intro, ButtonsGrowByTwoUpToTwentySixAndTheSecondRowFollows)
{
    Form1->Image2Click(Form1->Image2);
    Form1->introStep = 15;
    for (int t = 1; t <= 12; ++t) {
        tick();
        for (ui::TImage* b : firstRow())
            EXPECT_EQ(b->Width(), 2 * t);
        for (ui::TImage* c : secondRow())
            EXPECT_EQ(c->Width(), 0);
    }
    tick();  // b1 passes 24: the second row starts in the same tick
    EXPECT_EQ(Form1->b1->Width(), 26);
    EXPECT_TRUE(Form1->secondRowGrowing);
    for (ui::TImage* c : secondRow())
        EXPECT_EQ(c->Width(), 2);
    // The second row starts twelve ticks behind at width 2, so 12 more ticks give 2 + 24 = 26,
    // while the first row must stay at 26.
    for (int t = 0; t < 12; ++t)
        tick();
    for (ui::TImage* b : firstRow())
        EXPECT_EQ(b->Width(), 26);
    for (ui::TImage* c : secondRow())
        EXPECT_EQ(c->Width(), 26);
    EXPECT_FALSE(Form1->b8->Visible());
    for (int t = 0; t < 5; ++t)
        tick();
    EXPECT_EQ(Form1->c3->Width(), 26);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->introStep, 15);
}

TEST_F(Intro, AButtonAlreadyTwentyFiveWideIsLeftAlone)
{
    Form1->introStep = 15;
    // Widths of 25 and more no longer grow: 24 still becomes 26, but 25 and 40 stay as set. Thirty
    // ticks exceed the 25 that both rows need.
    Form1->b4->setWidth(25);
    Form1->c2->setWidth(40);
    Form1->bup->setWidth(25);
    for (int t = 0; t < 30; ++t)
        tick();
    EXPECT_EQ(Form1->b4->Width(), 25);
    EXPECT_EQ(Form1->bup->Width(), 25);
    EXPECT_EQ(Form1->c2->Width(), 40);
    EXPECT_EQ(Form1->b3->Width(), 26);
}

TEST_F(Intro, TheRealTimerRunsTheWholeSequence)
{
    Form1->Image2Click(Form1->Image2);
    Form1->Timer1->setInterval(1);
    // Drive the real timer; the one-second pause is shortened by resetting the interval.
    EXPECT_TRUE(waitFor([] {
        if (Form1->Timer1->Interval() == 1000)
            Form1->Timer1->setInterval(1);
        // c3 belongs to the row that finishes last, so its full width means the earlier steps have
        // run.
        return Form1->c3->Width() >= 26;
    }));
    EXPECT_EQ(Form1->c3->Width(), 26);
    EXPECT_EQ(Form1->Label2->Caption(), QStringLiteral("Тирвол"));
}

} // namespace
