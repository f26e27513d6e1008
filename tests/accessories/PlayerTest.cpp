/*
 * Drives the player window `play` through its whole use: adding files, starting them in turn,
 * pausing and stopping, sliding into view, expanding, closing and the program's end. The fixture
 * sends sound to a raw file in the sandbox, so a test can ask media::flows whether sound really
 * comes out, and it answers the open dialog from a queue of names. Clicks are either fired at a
 * control's handler, which puts failures into `errors`, or sent through the window where it
 * matters which control lies under the pointer. Adding a file only lists it; Image3 opens and
 * plays the next one, with playPos holding the number of the file last tried.
 */
#include "AnswerDialogs.h"
#include "MediaFiles.h"
#include "VornApp.h"
#include "Wait.h"

#include "accessories/player.h"
#include "system/MediaDevice.h"
#include "panel/Unit1.h"
#include "ui/Application.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {

using ui::TMPModes;

class Player : public VornApp {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since `app` is dereferenced below.
        VornApp::SetUp();
        sink = sandbox.path(QStringLiteral("sound.raw"));
        // Both sinks are set before a test can open a file. The fakesink throws video frames away,
        // and sync=true makes it keep to the clock, so a video still takes its real time.
        sandbox.setEnv("VORN_AUDIO_SINK", media::fileSink(sink));
        sandbox.setEnv("VORN_VIDEO_SINK", QStringLiteral("fakesink sync=true"));
        // The dialog answers with the next name from `chosen`; none left is a cancel.
        answerDialogs<ui::TOpenDialog>(*app, [this](ui::TOpenDialog& d) {
            // Counted before the name is looked up, so a cancelled dialog counts too. The filter
            // fields keep what the latest opening offered.
            dialogsOpened++;
            filterSeen = d.Filter();
            filterIndexSeen = d.FilterIndex();
            if (chosen.isEmpty())
                return false;
            // Each opening uses up one name. The check for an empty list must stay ahead of this,
            // because takeFirst needs at least one element.
            d.setFileName(chosen.takeFirst());
            return true;
        });
    }

    // Creates a real sound file in the sandbox and returns its path. media::make gives back an
    // empty string on success and otherwise the reason, which is reported here without ending the
    // test.
    QString tone(const QString& name, double seconds = 1.0)
    {
        const QString path = sandbox.path(name);
        const QString failure = media::make(path, seconds);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return path;
    }

    // Events reach the window's handlers the way the controls deliver them: through the
    // dispatch point, which sends an error to the error report.
    static void click(ui::TControl* c) { ui::fire(c->OnClick, c); }

    // Queues the name first, because the click on Image7 opens the dialog that takes it. A click
    // that opens no dialog would leave the name in the queue.
    void add(const QString& path)
    {
        chosen << path;
        click(play->Image7);
    }

    // What the player's b5 does on the panel.
    void openPlayer() { click(Form1->b5); }

    // Runs the timer's handler directly, without waiting for its 10 ms interval and whether or not
    // Timer1 is enabled.
    void slide(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            ui::fire(play->Timer1->OnTimer, play->Timer1);
    }

    // The user's hand, through the window as the window system delivers input: the control
    // under the point gets it.
    QWindow* window() const { return play->widget()->windowHandle(); }
    // The points are in the window's client coordinates. A widget's windowHandle is null until it
    // has a native window, so tests open the player before they use these.
    void clickAt(int x, int y) { QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(x, y)); }
    void doubleClickAt(int x, int y) { QTest::mouseDClick(window(), Qt::LeftButton, {}, QPoint(x, y)); }

    QString sink;
    QStringList chosen;
    int dialogsOpened = 0;
    QString filterSeen;
    int filterIndexSeen = 0;
};

TEST_F(Player, StartsCollapsedWithItsDesignedControls)
{
    EXPECT_EQ(play->ClientHeight(), 24);
    EXPECT_EQ(play->ClientWidth(), 376);
    EXPECT_FALSE(play->Visible());
    EXPECT_FALSE(play->ListBox1->Visible());
    // The placeholder is an ordinary item of the list although fileCount is 0, so the first file
    // added has to replace it.
    EXPECT_EQ(play->ListBox1->Items(), QStringList{QStringLiteral("<no files>")});
    EXPECT_EQ(play->Label1->Caption(), QStringLiteral("< нет файлов >"));
    EXPECT_TRUE(play->Label1->FontBold());
    // Grown to its text, in the typewriter face that stands in for "Prestige Elite Std", by the
    // time anyone asks or the window shows.
    EXPECT_EQ(QSize(play->Label1->Width(), play->Label1->Height()), QSize(140, 24));
    EXPECT_EQ(play->Label1->widget()->size(), QSize(140, 24));
    EXPECT_EQ(play->Label2->Caption(), QStringLiteral("0:00"));
    EXPECT_EQ(play->Label3->Caption(), QStringLiteral("0:00"));
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpNotReady);
    EXPECT_FALSE(play->Timer1->Enabled());
    EXPECT_EQ(play->Timer1->Interval(), 10);
    EXPECT_EQ(play->fileCount, 0);
    EXPECT_EQ(play->playPos, 0);
    EXPECT_EQ(play->expanded, 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Player, SlidesDownFromAboveTheScreen)
{
    openPlayer();
    EXPECT_TRUE(play->Visible());
    EXPECT_EQ(play->Left(), 580);
    EXPECT_EQ(play->Top(), -24);
    EXPECT_TRUE(play->Timer1->Enabled());
    // Each tick moves the window down by 2: 11 ticks take it from -24 to -2, and the twelfth to 0.
    slide(11);
    EXPECT_EQ(play->Top(), -2);
    slide(1);
    EXPECT_EQ(play->Top(), 0);
    // Further ticks must not push it below the top edge.
    slide(5);
    EXPECT_EQ(play->Top(), 0);

    // Expanded, it starts from its own height above the screen.
    ui::fire(play->OnDblClick, play);
    openPlayer();
    EXPECT_EQ(play->Top(), -152);
    // Expanded, the way is 152 pixels: 75 ticks reach -2 and the 76th reaches 0.
    slide(75);
    EXPECT_EQ(play->Top(), -2);
    slide(1);
    EXPECT_EQ(play->Top(), 0);
    EXPECT_EQ(play->Left(), 580);
}

TEST_F(Player, DoubleClicksOnTheBackgroundAloneExpandAndCollapse)
{
    openPlayer();
    slide(12);
    // Input sent through the window needs it on the screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));

    struct Spot {
        const char* what;
        QPoint at;
    };
    // Seen collapsed: the strip's pictures and Label1.
    const Spot strip[] = {{"b1", {10, 10}}, {"Image2", {48, 10}}, {"Image3", {75, 10}}, {"Image6", {140, 10}},
                          {"Image7", {165, 10}}, {"Label1", {200, 8}}};
    // A double click on a control belongs to that control and must not reach the window's own
    // handler, which would change the height.
    for (const Spot& s : strip) {
        doubleClickAt(s.at.x(), s.at.y());
        EXPECT_EQ(play->expanded, 0) << s.what;
        EXPECT_EQ(play->ClientHeight(), 24) << s.what;
    }

    // Free background between b1 and Image2. The height grows by 128, from 24 to 152.
    doubleClickAt(35, 12);
    EXPECT_EQ(play->expanded, 1);
    EXPECT_EQ(play->ClientHeight(), 152);
    EXPECT_TRUE(play->ListBox1->Visible());

    // Expanded, the list and the two time labels are there too.
    const Spot below[] = {{"ListBox1", {100, 60}}, {"Label2", {18, 124}}, {"Label3", {18, 100}}};
    for (const Spot& s : below) {
        doubleClickAt(s.at.x(), s.at.y());
        EXPECT_EQ(play->expanded, 1) << s.what;
    }

    // This point lies below the 24-pixel strip, so it can be hit only while the window is
    // expanded.
    doubleClickAt(340, 100);
    EXPECT_EQ(play->expanded, 0);
    EXPECT_EQ(play->ClientHeight(), 24);
    EXPECT_FALSE(play->ListBox1->Visible());
    EXPECT_EQ(play->Top(), 0);  // it grows and shrinks at the bottom
}

TEST_F(Player, TheListShowsNoFilesUntilTheFirstIsAdded)
{
    const QString a = sandbox.path(QStringLiteral("a.wav"));
    const QString b = sandbox.path(QStringLiteral("b.mp3"));
    click(play->Image7);  // cancelled
    EXPECT_EQ(play->ListBox1->Items(), QStringList{QStringLiteral("<no files>")});
    EXPECT_EQ(play->fileCount, 0);
    EXPECT_EQ(filterSeen, QStringLiteral("Все файлы|*.*|mp4|*.mp4|wav|*.wav|mp3|*.mp3|avi|*.avi|wma|*.wma|wmv|*.wmv|ogg|*.ogg"));
    EXPECT_EQ(filterIndexSeen, 1);

    // The list must now hold just this path, with the placeholder gone.
    add(a);
    EXPECT_EQ(play->ListBox1->Items(), QStringList{a});
    add(b);
    EXPECT_EQ(play->ListBox1->Items(), (QStringList{a, b}));
    EXPECT_EQ(play->fileCount, 2);
    // The playlist counts from 1, in step with fileCount: the first file is in playlist[1].
    EXPECT_EQ(play->playlist[1], a);
    EXPECT_EQ(play->playlist[2], b);
    // Adding starts nothing, and names of files that do not exist are taken as typed.
    EXPECT_EQ(play->playPos, 0);
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpNotReady);
    EXPECT_EQ(play->Label1->Caption(), QStringLiteral("< нет файлов >"));
}

TEST_F(Player, PlayNextStartsEachAddedFileOnceInTheOrderAdded)
{
    click(play->Image3);
    EXPECT_EQ(play->Label1->Caption(), QStringLiteral("< нет файлов >"));
    EXPECT_EQ(play->playPos, 0);

    // Five seconds each, so that a file is still playing when its mode is checked right after the
    // click.
    const QString files[] = {tone(QStringLiteral("one.wav"), 5), tone(QStringLiteral("two.ogg"), 5),
                             tone(QStringLiteral("three.mp3"), 5), tone(QStringLiteral("four.wav"), 5)};
    for (int i = 0; i < 3; ++i)
        add(files[i]);
    for (int i = 0; i < 3; ++i) {
        click(play->Image3);
        EXPECT_EQ(play->playPos, i + 1);
        EXPECT_EQ(play->Label1->Caption(), files[i]);
        EXPECT_EQ(play->MediaPlayer1->FileName(), files[i]);
        EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpPlaying);
    }
    // playPos equals fileCount here, 3 and 3, so the click must leave the label, the file and the
    // position alone.
    click(play->Image3);  // every file has been started
    EXPECT_EQ(play->playPos, 3);
    EXPECT_EQ(play->Label1->Caption(), files[2]);
    EXPECT_EQ(play->MediaPlayer1->FileName(), files[2]);

    // With fileCount at 4 and playPos at 3 there is a next file again, and the click goes on from
    // there without starting over.
    add(files[3]);
    click(play->Image3);
    EXPECT_EQ(play->playPos, 4);
    EXPECT_EQ(play->Label1->Caption(), files[3]);
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpPlaying);
    // The mode only says that the device is playing; this checks that sound arrives in the sink.
    EXPECT_TRUE(media::flows(sink));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Player, AFileThatFailsIsPassedOverWithItsPathLeftInTheLabel)
{
    const QString missing = sandbox.path(QStringLiteral("gone.wav"));
    const QString good = tone(QStringLiteral("good.ogg"));
    add(missing);
    add(good);
    click(play->Image3);
    // Asserted, since the next line reads errors[0].
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors[0].isEmpty());
    EXPECT_EQ(play->Label1->Caption(), missing);
    // The position moves on even though the open failed. That is why the next click starts the
    // good file and does not try the missing one again.
    EXPECT_EQ(play->playPos, 1);
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpNotReady);

    click(play->Image3);
    EXPECT_EQ(play->Label1->Caption(), good);
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpPlaying);
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(Player, AFailedOpenAfterAPlayingFileLeavesNoDeviceOpen)
{
    add(tone(QStringLiteral("playing.wav"), 5));
    // Plain text under an mp3 name: the file exists, but opening it as sound fails.
    add(sandbox.writeFile(QStringLiteral("notes.mp3"), QByteArray("not a sound\n").repeated(50)));
    click(play->Image3);
    ASSERT_TRUE(media::flows(sink));
    click(play->Image3);
    ASSERT_EQ(errors.size(), 1);
    // The file that was playing is gone as well; the failed open does not fall back to it.
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpNotReady);

    for (ui::TImage* button : {play->Image4, play->Image5, play->Image6}) {
        // Cleared for each button, so that each has to report the missing device itself, and once.
        errors.clear();
        click(button);
        EXPECT_EQ(errors, QStringList{QStringLiteral("No MCI device open.")});
    }
}

TEST_F(Player, PauseStopOrNextBeforeAnyPlayNextReportNoDevice)
{
    // A listed file is not an open one: until Image3 is clicked there is no device for these
    // buttons to act on.
    add(tone(QStringLiteral("waiting.wav")));
    for (ui::TImage* button : {play->Image4, play->Image5, play->Image6}) {
        errors.clear();
        click(button);
        EXPECT_EQ(errors, QStringList{QStringLiteral("No MCI device open.")});
    }
    EXPECT_EQ(play->playPos, 0);
    EXPECT_EQ(play->Label1->Caption(), QStringLiteral("< нет файлов >"));
}

TEST_F(Player, PauseResumeAndStop)
{
    add(tone(QStringLiteral("song.ogg"), 10));
    click(play->Image3);
    ASSERT_TRUE(media::flows(sink));
    click(play->Image4);
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpPaused);
    // The same button pauses and resumes, depending on the mode it finds.
    click(play->Image4);
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpPlaying);
    EXPECT_TRUE(media::flows(sink));
    click(play->Image5);
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpStopped);
    click(play->Image4);  // after stop, pause does nothing
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpStopped);
    click(play->Image6);
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpStopped);
    // Image6 acts on the open file and leaves the playlist position alone; moving to the next file
    // is Image3's work.
    EXPECT_EQ(play->playPos, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Player, AFileThatPlaysToItsEndStaysOpenAndStoppedAndNothingFollows)
{
    const QString first = tone(QStringLiteral("short.wav"), 0.5);
    add(first);
    add(tone(QStringLiteral("after.wav")));
    click(play->Image3);
    ASSERT_TRUE(waitFor([] { return play->MediaPlayer1->Mode() == TMPModes::mpStopped; }));
    // With no device open this click would report an error, as in the tests above. Silence here
    // shows that the finished file is still open.
    click(play->Image4);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpStopped);
    // The second file is waiting in the list, yet the end of the first does not start it.
    EXPECT_EQ(play->playPos, 1);
    EXPECT_EQ(play->Label1->Caption(), first);
    EXPECT_EQ(play->MediaPlayer1->FileName(), first);
}

TEST_F(Player, OverlappingPicturesTakeTheClicksOfTheOneOnTop)
{
    add(tone(QStringLiteral("click.wav"), 10));
    openPlayer();
    slide(12);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    // x 66-70 lies on Image2 and Image3: Image3 starts the file.
    clickAt(68, 10);
    EXPECT_EQ(play->playPos, 1);
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpPlaying);
    // x 86-90 lies on Image3 and Image4: Image4 pauses it.
    clickAt(88, 10);
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpPaused);
    EXPECT_EQ(play->playPos, 1);
    // Image1 and Image2 do nothing.
    clickAt(52, 10);
    clickAt(73, 23);  // Image1 alone, below Image2's bottom row
    // The file was paused before these two clicks, so a click that reached Image4 would have
    // resumed it and changed the mode.
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpPaused);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Player, ClosingKeepsTheSoundTheListThePositionAndTheSize)
{
    openPlayer();
    slide(12);
    ui::fire(play->OnDblClick, play);
    const QString song = tone(QStringLiteral("long.wav"), 20);
    add(song);
    click(play->Image3);
    ASSERT_TRUE(media::flows(sink));

    click(play->b1);
    EXPECT_FALSE(play->Visible());
    EXPECT_TRUE(media::flows(sink));
    EXPECT_EQ(play->MediaPlayer1->Mode(), TMPModes::mpPlaying);

    openPlayer();
    EXPECT_TRUE(play->Visible());
    // The window stayed expanded while closed, so it starts its whole 152 pixels above the screen,
    // not 24.
    EXPECT_EQ(play->Top(), -152);
    EXPECT_EQ(play->expanded, 1);
    EXPECT_TRUE(play->ListBox1->Visible());
    EXPECT_EQ(play->ListBox1->Items(), QStringList{song});
    EXPECT_EQ(play->playPos, 1);
    EXPECT_EQ(play->Label1->Caption(), song);
}

TEST_F(Player, TheProgramsEndClosesTheDevice)
{
    add(tone(QStringLiteral("to the end.wav"), 20));
    click(play->Image3);
    ASSERT_TRUE(media::flows(sink));
    // Makes sure that one device exists, so that the fall to 0 below means something.
    ASSERT_EQ(sys::MediaDevice::alive(), 1);
    stop();
    EXPECT_TRUE(waitFor([] { return sys::MediaDevice::alive() == 0; }, 5000));
}

TEST_F(Player, TheHundredthFileIsAcceptedAndTheHundredAndFirstIsRefused)
{
    QStringList names;
    // None of these files is created: adding only stores the name, so the limit can be reached
    // without making sounds.
    for (int i = 1; i <= 100; ++i)
        names << sandbox.path(QStringLiteral("track%1.mp3").arg(i));
    for (const QString& n : names)
        add(n);
    EXPECT_EQ(play->fileCount, 100);
    // Counting from 1, the hundredth file sits at index 100, which must therefore be a valid
    // element of the playlist.
    EXPECT_EQ(play->playlist[100], names.last());
    EXPECT_EQ(play->ListBox1->Items(), names);
    EXPECT_EQ(dialogsOpened, 100);
    EXPECT_TRUE(messages.isEmpty());

    // A name is ready, so a dialog opened by mistake would add a file and show up in the checks
    // below.
    chosen << sandbox.path(QStringLiteral("one too many.mp3"));
    click(play->Image7);
    EXPECT_EQ(dialogsOpened, 100);  // no dialog
    // The refusal is a message to the user, not an error, and it comes before a dialog could open.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Список полон: в нём уже 100 файлов")});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(play->fileCount, 100);
    EXPECT_EQ(play->ListBox1->Items(), names);
}

TEST_F(Player, TheLabelGrowsWithItsTextAndTheWindowCutsItOff)
{
    const QString deep = sandbox.path(QStringLiteral("a folder with a long name/and another one/песня.wav"));
    add(deep);
    // The file does not exist, but the label takes the path even when the open fails, which is
    // enough here.
    click(play->Image3);
    EXPECT_EQ(play->Label1->Caption(), deep);
    // The left edge stays put and the label grows to the right. Past 185 pixels of width it runs
    // over the window's 376.
    EXPECT_EQ(play->Label1->Left(), 191);
    EXPECT_GT(play->Label1->Left() + play->Label1->Width(), play->ClientWidth());
}

} // namespace
