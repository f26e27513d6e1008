/*
 * Tests the ui library's file and colour dialogs in two ways: through a responder that answers in
 * place of the user, and by driving the real Qt dialogs. Execute blocks while a real dialog is
 * open, so a test calls whenShown first; a timer then runs the given action inside the dialog's
 * own event loop. The action copies what the dialog offers into locals of the test and closes it,
 * and the test compares those locals with the wrapper's state once Execute has returned. The
 * conversion of filter strings is checked separately from a table, with no dialog at all.
 */
#include "Sandbox.h"
#include "Wait.h"

#include "ui/Application.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Texts and patterns alternate between the bars, which makes eight choices. Filter indexes count
// the pairs from 1, so 3 is wav, 4 is mp3 and 8 is ogg; the tests below rely on this order.
const QString playerFilter = QStringLiteral("Все файлы|*.*|mp4|*.mp4|wav|*.wav|mp3|*.mp3|avi|*.avi|wma|*.wma|wmv|*.wmv|ogg|*.ogg");

// The table fixes the conversion rules: "*.*" and an empty pattern both become "*", semicolons
// become single spaces with blanks around a pattern dropped, and a last text with no pattern after
// it yields no filter. So "Text|*.txt|Odd" gives one entry, and "Odd" alone gives none.
TEST(FileDialogFilter, ChoicesBecomeQtNameFiltersInTheirOrder)
{
    struct {
        const char* name;
        QString filter;
        QStringList expected;
    } cases[] = {
        {"player", playerFilter,
         {"Все файлы (*)", "mp4 (*.mp4)", "wav (*.wav)", "mp3 (*.mp3)", "avi (*.avi)", "wma (*.wma)", "wmv (*.wmv)",
          "ogg (*.ogg)"}},
        {"none", QString(), {}},
        {"several patterns in one choice", QStringLiteral("Pictures|*.bmp;*.ico; *.wmf"), {"Pictures (*.bmp *.ico *.wmf)"}},
        {"a text without patterns", QStringLiteral("Odd"), {}},
        {"an empty pattern", QStringLiteral("Any|"), {"Any (*)"}},
        {"a trailing text without patterns", QStringLiteral("Text|*.txt|Odd"), {"Text (*.txt)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::TFileDialog::nameFilters(c.filter), c.expected) << c.name;
}

// Each test has its own application and folder; the dialog hook is off unless a test sets it.
class Dialogs : public ::testing::Test {
protected:
    // Declared before app, so the folder is set up before the application starts and outlives it
    // at teardown.
    Sandbox sandbox;
    ui::TApplication app;

    // Acts on the next modal dialog of kind W once it is on the screen, as the user would. A
    // dialog still open after the bound is cancelled, and the test fails.
    template <class W>
    void whenShown(std::function<void(W*)> act)
    {
        // Replacing the timer destroys the previous one together with its connection, so a test
        // can call this again before its next Execute without the old action running.
        m_poll = std::make_unique<QTimer>();
        // The action is copied into the connection, but what it captures by reference is not: the
        // locals it writes to must live until Execute returns.
        QObject::connect(m_poll.get(), &QTimer::timeout, [this, act] {
            // The cast gives null for a modal widget of another kind, and polling then simply goes
            // on until the wanted one is visible.
            auto* dialog = qobject_cast<W*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before acting, because the action may itself run the event loop, and another
            // tick there would start the action a second time on the same dialog.
            m_poll->stop();
            // Armed before the action runs: a failed ASSERT inside the action only leaves the
            // action, and without this the dialog would stay open and Execute would not return.
            // Having the dialog as context drops the shot if the dialog is destroyed first.
            QTimer::singleShot(10000, dialog, [dialog] {
                ADD_FAILURE() << "the dialog was still open";
                dialog->reject();
            });
            act(dialog);
        });
        m_poll->start(10);
    }

    // The user types a name into the dialog's name box and presses Enter.
    static void typeName(QFileDialog* dialog, const QString& name)
    {
        // This is the object name of the line edit in Qt's own file dialog, so the lookup works
        // only when Qt draws the dialog itself, not with a native one.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        dialog->activateWindow();
        edit->setFocus();
        // Focus arrives only after the window has become active, which the window system grants
        // some time after the request.
        ASSERT_TRUE(waitFor([&] { return edit->hasFocus(); }, 5000));
        // Makes the typed name replace whatever the dialog offered instead of being added to it.
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    static QString nameBox(QFileDialog* dialog)
    {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The marker text keeps a missing box apart from an empty one, so a comparison with an
        // expected name fails with a readable value.
        return edit ? edit->text() : QStringLiteral("<no name box>");
    }

private:
    // Declared after app, so the timer is destroyed before the application is.
    std::unique_ptr<QTimer> m_poll;
};

TEST_F(Dialogs, TheHookAnswersInsteadOfTheUserAndSeesWhatTheDialogOffers)
{
    // A copy of the dialog's state at the moment the responder is called, since the dialog changes
    // as soon as it is answered.
    struct Seen {
        ui::TCommonDialog::Kind kind;
        QString filter;
        int index;
        QString name;
    };
    std::vector<Seen> seen;
    QString answer = sandbox.path(QStringLiteral("first.mp3"));
    app.setDialogResponder([&](ui::TCommonDialog& dialog) {
        // A cast to a reference throws if the dialog is of another kind, so a wrong type fails the
        // test instead of being read as null.
        auto& files = dynamic_cast<ui::TFileDialog&>(dialog);
        seen.push_back({dialog.kind(), files.Filter(), files.FilterIndex(), files.FileName()});
        // An empty answer plays the user pressing Cancel: false becomes the result of Execute, and
        // the name is left alone.
        if (answer.isEmpty())
            return false;
        files.setFileName(answer);
        return true;
    });

    ui::TOpenDialog open;
    open.setFilter(playerFilter);
    open.setFilterIndex(3);
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), sandbox.path(QStringLiteral("first.mp3")));
    answer.clear();  // Cancel: the chosen name stays
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName(), sandbox.path(QStringLiteral("first.mp3")));

    ui::TSaveDialog save;
    save.setFileName(QStringLiteral("x.ico"));
    // The answer is still empty here, so the save dialog is cancelled as well, yet its state has
    // already been recorded.
    EXPECT_FALSE(save.Execute());

    // An ASSERT, because the lines below index into the list. The cancelled runs count too: two
    // for open and one for save.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, ui::TCommonDialog::Kind::Open);
    EXPECT_EQ(seen[0].filter, playerFilter);
    EXPECT_EQ(seen[0].index, 3);
    EXPECT_EQ(seen[0].name, QString());
    EXPECT_EQ(seen[1].name, sandbox.path(QStringLiteral("first.mp3")));  // offered again
    EXPECT_EQ(seen[2].kind, ui::TCommonDialog::Kind::Save);
    EXPECT_EQ(seen[2].filter, QString());
    EXPECT_EQ(seen[2].name, QStringLiteral("x.ico"));
}

TEST_F(Dialogs, TheHookAnswersTheColourDialog)
{
    std::vector<ui::TColor> presets;
    app.setDialogResponder([&](ui::TCommonDialog& dialog) {
        auto& colours = dynamic_cast<ui::TColorDialog&>(dialog);
        // Read before the new colour is set, so that it holds the colour the dialog was given.
        presets.push_back(colours.Color());
        colours.setColor(ui::RGB(1, 2, 3));
        return true;
    });
    ui::TColorDialog dialog;
    dialog.setColor(ui::RGB(200, 10, 30));
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Color(), ui::RGB(1, 2, 3));
    EXPECT_EQ(presets, std::vector<ui::TColor>{ui::RGB(200, 10, 30)});
}

TEST_F(Dialogs, FilterIndexAndFileNameReachTheRealOpenDialog)
{
    const QString folder = sandbox.path(QStringLiteral("music"));
    sandbox.writeFile(QStringLiteral("music/song.mp3"), "ID3");
    ui::TOpenDialog open;
    open.setFilter(playerFilter);
    open.setFilterIndex(4);
    // A full path serves for two things: its folder becomes the dialog's directory and its last
    // part the text in the name box, as the checks after Execute show.
    open.setFileName(folder + QStringLiteral("/song.mp3"));

    QStringList filters;
    QString selected, offered, directory;
    // Starts as the opposite of the expected mode, so the check fails if the action never ran.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    whenShown<QFileDialog>([&](QFileDialog* d) {
        filters = d->nameFilters();
        selected = d->selectedNameFilter();
        offered = nameBox(d);
        directory = d->directory().absolutePath();
        mode = d->acceptMode();
        // A typed name is taken although no such file exists.
        typeName(d, QStringLiteral("not there yet.ogg"));
    });
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(filters, ui::TFileDialog::nameFilters(playerFilter));
    EXPECT_EQ(selected, QStringLiteral("mp3"));  // the patterns are not shown
    EXPECT_EQ(offered, QStringLiteral("song.mp3"));
    EXPECT_EQ(directory, folder);
    // The name was typed without a folder, so it is resolved against the directory the dialog was
    // showing.
    EXPECT_EQ(open.FileName(), folder + QStringLiteral("/not there yet.ogg"));
    // The typed .ogg ending does not move the index: it follows the filter selected in the dialog,
    // which is still mp3.
    EXPECT_EQ(open.FilterIndex(), 4);

    // The chosen name is offered the next time; another filter chosen is the new index.
    whenShown<QFileDialog>([&](QFileDialog* d) {
        offered = nameBox(d);
        directory = d->directory().absolutePath();
        // Selected by its full form with the pattern, as nameFilters builds it. It is the eighth
        // pair, hence index 8 below.
        d->selectNameFilter(QStringLiteral("ogg (*.ogg)"));
        // QFileDialog declares accept protected while QDialog has it public; the call is virtual,
        // so the file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();  // the Open button
    });
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(offered, QStringLiteral("not there yet.ogg"));
    EXPECT_EQ(directory, folder);
    EXPECT_EQ(open.FileName(), folder + QStringLiteral("/not there yet.ogg"));
    EXPECT_EQ(open.FilterIndex(), 8);

    // Cancel changes nothing.
    whenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName(), folder + QStringLiteral("/not there yet.ogg"));
    EXPECT_EQ(open.FilterIndex(), 8);
}

// The name box's completion list holds the pointer while it is open; closing the dialog closes
// it too, at once, also when it would open only after Enter (the folder's names read late), so
// that the user's next click is not lost; a key sent to the list after that changes nothing.
TEST_F(Dialogs, TheNameCompletionListClosesWithTheDialog)
{
    const QString folder = sandbox.path(QStringLiteral("music"));
    sandbox.writeFile(QStringLiteral("music/song.mp3"), "ID3");
    // A second name beginning with "so", so that the text typed below matches two files in the
    // folder.
    sandbox.writeFile(QStringLiteral("music/sonata.ogg"), "OggS");
    ui::TOpenDialog open;
    open.setFileName(folder + QStringLiteral("/song.mp3"));
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "opening after Enter" : "open at Enter");
        QWidget* held = nullptr;
        bool closed = false;
        whenShown<QFileDialog>([&](QFileDialog* d) {
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            ASSERT_NE(edit->completer(), nullptr);
            edit->setFocus();
            edit->setText(QStringLiteral("so"));
            QCompleter* completer = edit->completer();
            const auto listShown = [&] {
                // Asked again on each poll, because the folder is read in the background and the
                // list cannot open until there are names that match.
                completer->complete();
                return completer->popup()->isVisible();
            };
            ASSERT_TRUE(waitFor(listShown, 5000)) << "the completion list never opened";
            if (late)
                completer->popup()->hide();
            // Connected after the dialog's own handling of its end, as a late list would come.
            QObject::connect(d, &QDialog::finished, d, [&, edit, completer] {
                // The edit may have no completer left by the time the dialog has finished, and
                // then there is nothing to open late.
                if (late && edit->completer())
                    edit->completer()->complete();
                // Read before the key is sent, so it tells whether a popup was still open at the
                // end of the dialog itself.
                held = QApplication::activePopupWidget();
                // A key still on its way to the list (a second Enter) reaches nothing.
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(completer->popup(), &enter);
                closed = true;
            });
            static_cast<QDialog*>(d)->accept();
        });
        ASSERT_TRUE(open.Execute());
        // Shows that the handler ran; without it a null held would pass even if nothing had been
        // looked at.
        EXPECT_TRUE(closed);
        EXPECT_EQ(held, nullptr);
    }
}

TEST_F(Dialogs, AFilterIndexOutOfRangeSelectsTheFirstChoice)
{
    // Valid indexes for this filter are 1 to 8, so these are the value just below, a negative one
    // and the one just above.
    for (int index : {0, -1, 9}) {
        ui::TOpenDialog open;
        open.setFilter(playerFilter);
        open.setFilterIndex(index);
        QString selected;
        whenShown<QFileDialog>([&](QFileDialog* d) {
            selected = d->selectedNameFilter();
            d->reject();
        });
        EXPECT_FALSE(open.Execute());
        EXPECT_EQ(selected, QStringLiteral("Все файлы")) << index;
        // The fallback applies to the dialog shown, not to the property: after Cancel the index
        // still reads as it was set, for example 9.
        EXPECT_EQ(open.FilterIndex(), index);
    }
}

TEST_F(Dialogs, TheRealSaveDialogReplacesAFileWithoutAskingAndAddsNoExtension)
{
    const QString existing = sandbox.writeFile(QStringLiteral("pictures/x.ico"), "old");
    ui::TSaveDialog save;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QStringList filters{QStringLiteral("<unread>")};
    whenShown<QFileDialog>([&](QFileDialog* d) {
        mode = d->acceptMode();
        filters = d->nameFilters();
        // No name was set on save, so the folder with the existing file has to be chosen here.
        d->setDirectory(sandbox.path(QStringLiteral("pictures")));
        typeName(d, QStringLiteral("x.ico"));
    });
    // A question about replacing the file would be a further dialog that no action answers, so
    // returning true with the existing name shows that none was asked.
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(mode, QFileDialog::AcceptSave);
    EXPECT_EQ(save.FileName(), existing);
    EXPECT_EQ(filters, QStringList{QStringLiteral("All Files (*)")});  // Qt's own when there is no filter

    // No folder is set this time: the dialog opens where the last chosen file lies, and the bare
    // "x" must come back without an ending.
    whenShown<QFileDialog>([&](QFileDialog* d) { typeName(d, QStringLiteral("x")); });
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName(), sandbox.path(QStringLiteral("pictures/x")));
}

// The name offered again is selected as the dialog opens, so that a name typed straight away
// replaces it; typing into an open dialog that offered it unselected gave "a.wav/tmp/b.wav".
TEST_F(Dialogs, TheOfferedNameIsSelectedSoThatTypingReplacesIt)
{
    sandbox.writeFile(QStringLiteral("music/song.ogg"), "OggS");
    const QString there = sandbox.writeFile(QStringLiteral("music/a.wav"), "RIFF");
    const QString typed = sandbox.path(QStringLiteral("music/b.wav"));
    const struct {
        const char* name;
        QString offered;
        // The list picks the offered file once it has read the folder, and while the keyboard is
        // elsewhere (the window manager has not handed it over yet on a busy desktop) the dialog
        // puts the name into its box once more.
        bool pickedWhileTheKeyboardIsElsewhere;
    } rows[] = {{"a file that is there", there, false},
                {"a name of no file", sandbox.path(QStringLiteral("music/not there.wav")), false},
                {"picked in the list while the keyboard is elsewhere", there, true}};
    for (const auto& row : rows) {
        // Fresh dialogs for each row, so that the name typed in one row is not what the next one
        // offers.
        ui::TOpenDialog open;
        ui::TSaveDialog save;
        for (ui::TFileDialog* dialog : {static_cast<ui::TFileDialog*>(&open), static_cast<ui::TFileDialog*>(&save)}) {
            SCOPED_TRACE(std::string(dialog == &open ? "open, " : "save, ") + row.name);
            dialog->setFileName(row.offered);
            QString selected = QStringLiteral("<unread>");
            whenShown<QFileDialog>([&](QFileDialog* d) {
                auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(edit, nullptr);
                d->activateWindow();
                auto* list = d->findChild<QAbstractItemView*>(QStringLiteral("listView"));
                ASSERT_NE(list, nullptr);
                // The folder holds two files, song.ogg and a.wav, so two rows mean that the list
                // has read it and has had its chance to pick the offered one.
                ASSERT_TRUE(waitFor([&] { return edit->hasFocus() && list->model()->rowCount(list->rootIndex()) >= 2; }, 5000))
                    << "the folder was not read";
                if (row.pickedWhileTheKeyboardIsElsewhere) {
                    QWidget elsewhere;
                    // Application modality takes input away from the file dialog, so the keyboard
                    // leaves the name box while the row is picked.
                    elsewhere.setWindowModality(Qt::ApplicationModal);
                    elsewhere.show();
                    elsewhere.activateWindow();
                    ASSERT_TRUE(waitFor([&] { return !edit->hasFocus(); }, 5000));
                    for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r) {
                        const QModelIndex index = list->model()->index(r, 0, list->rootIndex());
                        if (index.data().toString() == QFileInfo(row.offered).fileName()) {
                            // Cleared first, because selecting a row that is already selected
                            // changes nothing and would send the dialog no signal.
                            list->selectionModel()->clearSelection();
                            list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                        }
                    }
                    elsewhere.hide();
                    d->activateWindow();
                    ASSERT_TRUE(waitFor([&] { return edit->hasFocus(); }, 5000));
                }
                // Lets work still queued by the dialog finish, so that a late change to the name
                // box shows in the selection read next.
                QCoreApplication::processEvents();
                selected = edit->selectedText();
                QTest::keyClicks(edit, typed);
                QTest::keyClick(edit, Qt::Key_Return);
            });
            ASSERT_TRUE(dialog->Execute());
            EXPECT_EQ(selected, QFileInfo(row.offered).fileName());
            EXPECT_EQ(dialog->FileName(), typed);
        }
    }
}

TEST_F(Dialogs, TheRealColourDialogOpensAtItsColourAndKeepsItOnCancel)
{
    ui::TColorDialog dialog;
    dialog.setColor(ui::RGB(200, 10, 30));
    QColor offered;
    whenShown<QColorDialog>([&](QColorDialog* d) {
        // Taken before the colour is changed, so it is the one the dialog opened with.
        offered = d->currentColor();
        d->setCurrentColor(QColor(0, 0, 255));
        d->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(offered, QColor(200, 10, 30));
    EXPECT_EQ(dialog.Color(), ui::RGB(0, 0, 255));

    whenShown<QColorDialog>([](QColorDialog* d) {
        // A different colour is chosen before cancelling, so the last check shows that it is
        // dropped and the blue accepted earlier stays.
        d->setCurrentColor(QColor(1, 1, 1));
        d->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Color(), ui::RGB(0, 0, 255));
}

} // namespace
