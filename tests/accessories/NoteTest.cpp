/*
 * Checks how the text and tick box of the note window Form5 drive the picture b6 on Form1. A blink
 * step, run by Timer1's handler, looks at the memo's first line and swaps b6 between the pictures
 * of Imtemp and imtemp2, remembering its place in blinkPhase. A watch step, run by Timer2's
 * handler, follows CheckBox1: ticked, it switches Timer1 off and puts the normal picture back;
 * unticked, it switches Timer1 on again. Most tests call these handlers directly, so a step
 * happens exactly where the test wants it, while the last one waits on the real timers.
 */
#include "VornApp.h"

#include "accessories/Unit5.h"
#include "panel/Unit1.h"

#include <QPlainTextEdit>
#include <QTest>

namespace {

class Note : public VornApp {
protected:
    void blinkStep() { Form5->Timer1Timer(Form5->Timer1); }
    void watchStep() { Form5->Timer2Timer(Form5->Timer2); }
    void type(const QString& text) { Form5->Memo1->setText(text); }
    // QImage compares by content, so the two checks below hold for an equal picture even when b6
    // has its own copy of it.
    static const QImage& shown() { return Form1->b6->Picture()->image(); }
    static bool showsAlert() { return shown() == Form1->Imtemp->Picture()->image(); }
    static bool showsNormal() { return shown() == Form1->imtemp2->Picture()->image(); }
};

TEST_F(Note, StartsEmptyUntickedWithBothTimersRunningAndTheNormalPicture)
{
    EXPECT_EQ(Form5->Caption(), QStringLiteral("Записка"));
    EXPECT_EQ(QSize(Form5->ClientWidth(), Form5->ClientHeight()), QSize(234, 280));
    EXPECT_FALSE(Form5->Visible());
    EXPECT_EQ(Form5->Memo1->Text(), QString());
    EXPECT_EQ(Form5->Memo1->widget()->geometry(), QRect(0, 0, 233, 281));
    EXPECT_EQ(Form5->Memo1->Color(), 8454143u);
    EXPECT_EQ(Form5->CheckBox1->Caption(), QStringLiteral("Прочтен"));
    EXPECT_EQ(Form5->CheckBox1->widget()->geometry(), QRect(152, 256, 73, 17));
    EXPECT_EQ(Form5->CheckBox1->Color(), 8454143u);
    EXPECT_FALSE(Form5->CheckBox1->Checked());
    EXPECT_TRUE(Form5->Timer1->Enabled());
    EXPECT_EQ(Form5->Timer1->Interval(), 800);
    EXPECT_TRUE(Form5->Timer2->Enabled());
    EXPECT_EQ(Form5->Timer2->Interval(), 10);
    EXPECT_FALSE(Form5->noteHadText);
    EXPECT_FALSE(Form5->blinkPhase);
    // If the two holders had equal pictures, showsAlert and showsNormal would both be true at once
    // and the picture checks in these tests would prove nothing.
    ASSERT_NE(Form1->Imtemp->Picture()->image(), Form1->imtemp2->Picture()->image());
    EXPECT_TRUE(showsNormal());

    blinkStep();  // an empty note changes nothing
    EXPECT_TRUE(showsNormal());
    EXPECT_FALSE(Form5->noteHadText);
    EXPECT_FALSE(Form5->blinkPhase);
}

TEST_F(Note, OnlyAFirstLineWithTextBlinks)
{
    // What counts is the text before the first line break. Blanks and tabs are text there, and the
    // carriage return of a Windows line break is not.
    const struct {
        const char* name;
        QString text;
        bool blinks;
    } rows[] = {
        {"a word", QStringLiteral("купить хлеба"), true},
        {"only blanks", QStringLiteral("   "), true},
        {"a tab", QStringLiteral("\t"), true},
        {"text on the first of two lines", QStringLiteral("a\nb"), true},
        {"a first line longer than the memo is wide", QString(300, QLatin1Char('x')), true},
        {"a line break alone", QStringLiteral("\n"), false},
        {"text after a line break", QStringLiteral("\nкупить хлеба"), false},
        {"text after a Windows line break", QStringLiteral("\r\nкупить хлеба"), false},
        {"text after two line breaks", QStringLiteral("\n\nкупить"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Three blinking steps leave blinkPhase true. Without a fresh start the next row would
        // begin with the normal picture, and the step % 2 check below would be the wrong way
        // round.
        restart();
        type(row.text);
        for (int step = 0; step < 3; ++step) {
            blinkStep();
            EXPECT_EQ(Form5->noteHadText, row.blinks);
            // For a blinking row, steps 0 and 2 show the alert picture and step 1 the normal one;
            // for the others the alert picture must be absent at each step.
            EXPECT_EQ(showsAlert(), row.blinks && step % 2 == 0) << step;
        }
    }
}

TEST_F(Note, ALineBreakTypedFirstNeverBlinksWhateverFollows)
{
    Form5->Show();
    QPlainTextEdit* memo = Form5->Memo1->memo();
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("call home"));
    // Confirms that the keys produced a leading line break, which the steps below depend on.
    ASSERT_EQ(Form5->Memo1->Text(), QStringLiteral("\ncall home"));
    for (int step = 0; step < 4; ++step) {
        blinkStep();
        EXPECT_TRUE(showsNormal());
    }
    EXPECT_FALSE(Form5->noteHadText);

    // Ctrl+Home puts the caret before the line break and Delete removes it, so "call home" becomes
    // the first line. blinkPhase is still false, hence the first step after that shows the alert
    // picture.
    QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Delete);  // the text moves up onto the first line
    blinkStep();
    EXPECT_TRUE(showsAlert());
}

TEST_F(Note, BlinkingAlternatesFromTheAlertPicture)
{
    type(QStringLiteral("note"));
    const bool alert[] = {true, false, true, false, true};
    for (bool expected : alert) {
        blinkStep();
        EXPECT_EQ(showsAlert(), expected);
        EXPECT_EQ(showsNormal(), !expected);
        // blinkPhase names the picture the step has just shown: true for alert, false for normal.
        // The next step shows the other.
        EXPECT_EQ(Form5->blinkPhase, expected);
    }
    EXPECT_TRUE(Form5->noteHadText);
    // The holders keep their pictures.
    EXPECT_NE(Form1->Imtemp->Picture()->image(), Form1->imtemp2->Picture()->image());
}

TEST_F(Note, EmptyingTheNoteRestoresTheNormalPictureAndRetypingContinuesThePhase)
{
    type(QStringLiteral("note"));
    blinkStep();
    ASSERT_TRUE(showsAlert());
    // The phase is true here. The three steps without first-line text put the normal picture on
    // but leave the phase alone, so the step after "again" turns it to false and the one after
    // that to true.
    type(QString());
    blinkStep();
    EXPECT_TRUE(showsNormal());
    EXPECT_TRUE(Form5->blinkPhase);  // kept from the last blink step
    blinkStep();
    EXPECT_TRUE(showsNormal());
    type(QStringLiteral("\nlater lines do not count"));
    blinkStep();
    EXPECT_TRUE(showsNormal());

    type(QStringLiteral("again"));
    blinkStep();  // the last blink step showed the alert picture, so this one shows the normal
    EXPECT_TRUE(showsNormal());
    EXPECT_FALSE(Form5->blinkPhase);
    blinkStep();
    EXPECT_TRUE(showsAlert());
}

TEST_F(Note, TickingTheBoxStopsTheBlinkingWithinOneWatchStep)
{
    type(QStringLiteral("note"));
    blinkStep();
    ASSERT_TRUE(showsAlert());
    Form5->CheckBox1->setChecked(true);
    // No blink step runs after the tick, so the watch step by itself has to bring the normal
    // picture back.
    watchStep();
    EXPECT_FALSE(Form5->Timer1->Enabled());
    EXPECT_TRUE(showsNormal());

    // Put on again at every step, yet the picture b6 already shows stays as it is.
    const qint64 key = shown().cacheKey();
    for (int i = 0; i < 100; ++i)
        watchStep();
    // An image's cacheKey changes when its data is altered, while plain copies share it. An equal
    // key therefore shows more than equal pixels: b6 still holds the very same image data.
    EXPECT_EQ(shown().cacheKey(), key);
    EXPECT_FALSE(Form5->Timer1->Enabled());
    EXPECT_TRUE(Form5->blinkPhase);  // only blink steps change it
}

TEST_F(Note, WhileTickedDeletingAndRetypingTheTextDoesNotBlink)
{
    type(QStringLiteral("note"));
    Form5->CheckBox1->setChecked(true);
    watchStep();
    type(QString());
    watchStep();
    type(QStringLiteral("new text"));
    watchStep();
    EXPECT_FALSE(Form5->Timer1->Enabled());
    EXPECT_TRUE(showsNormal());
    // No blink step runs in this test, and watch steps leave noteHadText as it was, whatever is
    // typed.
    EXPECT_FALSE(Form5->noteHadText);
}

TEST_F(Note, UntickingStartsAFullIntervalAndShowsThePictureOppositeToTheLastStep)
{
    const struct {
        const char* name;
        int stepsBeforeTicking;
        bool nextShowsAlert;
    } rows[] = {
        {"last step showed the alert picture", 1, false},
        {"last step showed the normal picture", 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        type(QStringLiteral("note"));
        // One step leaves blinkPhase true, so the first step after unticking shows the normal
        // picture; two steps leave it false, so that step shows the alert picture. Ticking and
        // unticking do not reset the phase.
        for (int i = 0; i < row.stepsBeforeTicking; ++i)
            blinkStep();
        Form5->CheckBox1->setChecked(true);
        watchStep();
        ASSERT_FALSE(Form5->Timer1->Enabled());
        Form5->CheckBox1->setChecked(false);
        watchStep();
        ASSERT_TRUE(Form5->Timer1->Enabled());
        // The interval is 800 ms, so more than 700 left means it began anew when the timer was
        // switched on, with 100 ms allowed for a slow run.
        EXPECT_GT(Form5->Timer1->qtimer().remainingTime(), 700);
        EXPECT_TRUE(showsNormal());  // nothing changes before the next blink step
        blinkStep();
        EXPECT_EQ(showsAlert(), row.nextShowsAlert);
        EXPECT_EQ(Form5->blinkPhase, row.nextShowsAlert);
    }
}

// The real timers in the real event loop: the 10 ms watch switching the blink timer on must not
// restart it, or no blink step would ever come.
TEST_F(Note, OnTheRealTimersAClosedNoteKeepsBlinkingUntilTheBoxIsTicked)
{
    Form5->Show();
    type(QStringLiteral("note"));
    // Closing hides the window but stops neither timer, so the picture on Form1 must go on
    // blinking.
    Form5->Close();
    EXPECT_FALSE(Form5->Visible());
    ASSERT_TRUE(waitFor(showsAlert, 5000));
    ASSERT_TRUE(waitFor(showsNormal, 5000));
    // Ending on the alert picture leaves blinkPhase true, which the checks after unticking start
    // from.
    ASSERT_TRUE(waitFor(showsAlert, 5000));

    Form5->CheckBox1->setChecked(true);
    EXPECT_TRUE(waitFor(showsNormal, 1000));
    EXPECT_TRUE(waitFor([] { return !Form5->Timer1->Enabled(); }, 1000));

    Form5->CheckBox1->setChecked(false);
    ASSERT_TRUE(waitFor([] { return Form5->Timer1->Enabled(); }, 1000));
    // The last blink step showed the alert picture: the next shows the normal one, which b6
    // already has, and the one after it the alert picture.
    EXPECT_TRUE(waitFor([] { return !Form5->blinkPhase; }, 5000));
    EXPECT_TRUE(showsNormal());
    EXPECT_TRUE(waitFor(showsAlert, 5000));
}

} // namespace
