/*
 * Drives the settings page on which three slots each have a caption box and a path box, and checks
 * what reaches the store and what comes back from it. Bringing the page into view loads the stored
 * values into the boxes, and Button14 writes the six texts back. The tests compare the boxes, the
 * raw stored values and the three tick boxes by way of the fixture's helpers. The last test
 * carries saved paths on to the panel's launch handlers.
 */
#include "VornApp.h"

#include "panel/Unit1.h"
#include "settings/Unit2.h"

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>

namespace {

namespace names = store::names;

class SlotEditor : public VornApp {
protected:
    // The six boxes in the order the store holds them: b1name, b1, b2name, b2, b3name, b3.
    QStringList boxes() const
    {
        QStringList out;
        for (ui::TEdit* e : {Form2->Edit8, Form2->Edit10, Form2->Edit11, Form2->Edit12, Form2->Edit13, Form2->Edit14})
            out << e->Text();
        return out;
    }
    // Reads the store directly, in the same order as boxes(), so the two lists can be checked
    // against the same expected texts.
    QStringList stored()
    {
        QStringList out;
        for (int n = 1; n <= 3; ++n)
            out << readValue(names::slotSection, names::slotCaption(n)) << readValue(names::slotSection, names::slotPath(n));
        return out;
    }
    std::vector<bool> ticks() const
    {
        return {Form2->CheckBox4->Checked(), Form2->CheckBox5->Checked(), Form2->CheckBox6->Checked()};
    }
    // The load may come from Show() or from the page change, depending on which page was active
    // before; after both calls the boxes are filled either way.
    void openTab()
    {
        Form2->Show();
        Form2->PageControl2->setActivePage(Form2->TabSheet2);
    }
    // Goes by way of another page so that TabSheet2 comes into view again, which is what makes the
    // load run a second time.
    void switchAwayAndBack()
    {
        Form2->PageControl2->setActivePage(Form2->KOr);
        Form2->PageControl2->setActivePage(Form2->TabSheet2);
    }
    QString ownFile() const { return sandbox.appDir() + QStringLiteral("Vorn.exe"); }
    QStringList defaults() const
    {
        const QString& none = names::noCaption;
        return {none, ownFile(), none, ownFile(), none, ownFile()};
    }
    // What readValue() gives for a value that is not in the store. It has to differ from the empty
    // string, because an empty text is a valid stored value.
    const QString absent = QStringLiteral("<absent>");
};

TEST_F(SlotEditor, ACleanProfileShowsTheDefaultsAndStoresNothing)
{
    openTab();
    EXPECT_EQ(boxes(), defaults());
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false}));
    // Showing the defaults must not write them: all six values are still missing after the load.
    EXPECT_EQ(stored(), QStringList(6, absent));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SlotEditor, LoadsOnlyWhenTheTabComesIntoView)
{
    writeValue(names::slotSection, names::slotCaption(1), "Первый");
    // Selected while the window is hidden: nothing is read yet.
    Form2->PageControl2->setActivePage(Form2->TabSheet2);
    // "Edit8" is the text the box has before any load, so seeing it proves that nothing was read.
    EXPECT_EQ(Form2->Edit8->Text(), QStringLiteral("Edit8"));
    Form2->Show();
    EXPECT_EQ(Form2->Edit8->Text(), QStringLiteral("Первый"));

    // Hiding and showing again while the tab is active reloads, dropping unsaved edits.
    Form2->Edit8->setText(QStringLiteral("не сохранено"));
    Form2->Hide();
    EXPECT_EQ(Form2->Edit8->Text(), QStringLiteral("не сохранено"));
    Form2->Show();
    EXPECT_EQ(Form2->Edit8->Text(), QStringLiteral("Первый"));

    // Another tab active when shown: no reload.
    Form2->PageControl2->setActivePage(Form2->KOr);
    Form2->Edit8->setText(QStringLiteral("тоже"));
    Form2->Hide();
    Form2->Show();
    EXPECT_EQ(Form2->Edit8->Text(), QStringLiteral("тоже"));
}

TEST_F(SlotEditor, AcceptingUnchangedStoresTheDefaultsAsRealValues)
{
    openTab();
    // Clicks the real button, so the connection from the click to the saving code is covered as
    // well; the other tests call the handler directly.
    Form2->Button14->button()->click();
    EXPECT_EQ(stored(), defaults());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SlotEditor, TextsAreStoredExactlyAsTyped)
{
    openTab();
    // Each text would show some kind of tidying up: outer spaces that could be trimmed, a space
    // inside a path, empty texts, the default caption typed by hand, and a backslash that must not
    // be read as an escape.
    const QStringList typed = {" Плеер ", "/opt/a b/плеер", "", "", names::noCaption, "relative\\name.exe"};
    ui::TEdit* edits[] = {Form2->Edit8, Form2->Edit10, Form2->Edit11, Form2->Edit12, Form2->Edit13, Form2->Edit14};
    for (int i = 0; i < 6; ++i)
        edits[i]->setText(typed[i]);
    Form2->Button14Click(Form2->Button14);
    EXPECT_EQ(stored(), typed);
    // An empty stored text comes back empty, not as the default.
    switchAwayAndBack();
    EXPECT_EQ(boxes(), typed);
    restart();
    openTab();
    EXPECT_EQ(boxes(), typed);
}

TEST_F(SlotEditor, AnEmptiedPathStaysEmpty)
{
    openTab();
    Form2->Edit12->setText(QString());
    Form2->Button14Click(Form2->Button14);
    // An empty string here means that the value exists and is empty; a value never written would
    // come back as the absent marker.
    EXPECT_EQ(readValue(names::slotSection, names::slotPath(2)), QString());
    Form2->Hide();
    Form2->Show();
    EXPECT_EQ(Form2->Edit12->Text(), QString());
    EXPECT_EQ(Form2->Edit10->Text(), ownFile());
}

TEST_F(SlotEditor, ATabSwitchBeforeAcceptingBringsBackTheStoredName)
{
    writeValue(names::slotSection, names::slotCaption(1), "Старое");
    openTab();
    Form2->Edit8->setText(QStringLiteral("Новое"));
    switchAwayAndBack();
    EXPECT_EQ(Form2->Edit8->Text(), QStringLiteral("Старое"));
    EXPECT_EQ(readValue(names::slotSection, names::slotCaption(1)), QStringLiteral("Старое"));
}

TEST_F(SlotEditor, SlotTwoIsSavedToAndLoadedFromItsOwnValues)
{
    openTab();
    Form2->Edit11->setText(QStringLiteral("Второй"));
    Form2->Edit12->setText(QStringLiteral("/usr/bin/true"));
    Form2->Button14Click(Form2->Button14);
    EXPECT_EQ(readValue(names::slotSection, names::slotCaption(2)), QStringLiteral("Второй"));
    EXPECT_EQ(readValue(names::slotSection, names::slotPath(2)), QStringLiteral("/usr/bin/true"));
    // Accepting writes all the slots, so the untouched slot 1 now has the default path as a stored
    // value.
    EXPECT_EQ(readValue(names::slotSection, names::slotPath(1)), ownFile());
    restart();
    openTab();
    EXPECT_EQ(boxes(), QStringList({names::noCaption, ownFile(), "Второй", "/usr/bin/true", names::noCaption, ownFile()}));
}

// A slot counts as working when its stored path names a program of the user's own: neither the
// empty text nor the program's own default file. Loading ticks only that slot's box and never
// unticks one.
TEST_F(SlotEditor, LoadingTicksOnlyTheWorkingSlotsOwnBoxAndNeverUnticks)
{
    writeValue(names::slotSection, names::slotPath(2), "/usr/bin/true");
    writeValue(names::slotSection, names::slotPath(3), ownFile());
    writeValue(names::slotSection, names::slotPath(1), "");
    openTab();
    // Slot 1 is empty and slot 3 holds the program's own file, so neither counts; only slot 2
    // names another program.
    EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));

    Form2->CheckBox6->setChecked(true);  // the user may tick freely
    // With slot 2 emptied, the reload clears its text but leaves its tick from the first load, and
    // the tick set by hand on slot 3 stays too.
    writeValue(names::slotSection, names::slotPath(2), "");
    switchAwayAndBack();
    EXPECT_EQ(Form2->Edit12->Text(), QString());
    EXPECT_EQ(ticks(), (std::vector<bool>{false, true, true}));

    Form2->CheckBox5->setChecked(false);
    switchAwayAndBack();
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, true}));
    // Nothing reads the boxes or saves them.
    Form2->Button14Click(Form2->Button14);
    EXPECT_EQ(stored(), QStringList({names::noCaption, "", names::noCaption, "", names::noCaption, ownFile()}));
}

TEST_F(SlotEditor, ANumberUnderSlotTwoStopsTheLoadThere)
{
    writeValue(names::slotSection, names::slotCaption(1), "Один");
    writeValue(names::slotSection, names::slotPath(1), "/usr/bin/true");
    writeValue(names::slotSection, names::slotCaption(2), "Два");
    // writeNumber() takes the whole key path with its root, while writeValue() takes just the
    // section.
    writeNumber(QStringLiteral("HKCU\\") + names::productPath + QLatin1Char('\\') + names::slotSection, names::slotPath(2), 5);
    openTab();
    EXPECT_EQ(errors, QStringList{QStringLiteral("Invalid data type for 'b2'")});
    // Values are read in the order b1name, b1, b2name, b2. The failure at b2 leaves the three
    // texts already loaded in place, and the remaining boxes keep the texts they were created
    // with. Slot 1 was ticked before the failure.
    EXPECT_EQ(boxes(), QStringList({"Один", "/usr/bin/true", "Два", "Edit12", "Edit13", "Edit14"}));
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false, false}));
    // The window stays usable; accepting replaces the number with the typed text.
    Form2->Button14Click(Form2->Button14);
    EXPECT_EQ(readValue(names::slotSection, names::slotPath(2)), QStringLiteral("Edit12"));
}

TEST_F(SlotEditor, QuickLaunchStartsTheSavedPaths)
{
    openTab();
    QString marks[3];
    ui::TEdit* paths[] = {Form2->Edit10, Form2->Edit12, Form2->Edit14};
    for (int n = 0; n < 3; ++n) {
        marks[n] = sandbox.path(QStringLiteral("started %1").arg(n + 1));
        // Each script writes the number of its arguments to its own mark file. Both the script's
        // path and the mark's path hold spaces, so a launch that split the path at a space would
        // not leave the mark.
        const QString script = sandbox.writeFile(QStringLiteral("my tools/slot %1.sh").arg(n + 1),
                                                 QByteArray("#!/bin/sh\necho \"$#\" > '") + marks[n].toUtf8() + "'\n", true);
        paths[n]->setText(script);
    }
    Form2->Edit8->setText(QStringLiteral("Мой плеер"));
    Form2->Button14Click(Form2->Button14);

    // Slot 1 is started by c1, slot 2 by the menu item and slot 3 by c3.
    Form1->c1Click(Form1->c1);
    Form1->PopupMenu1->Items()->Find(QStringLiteral("Monitor1"))->Click();
    Form1->c3Click(Form1->c3);
    for (int n = 0; n < 3; ++n) {
        // The shell creates the file before echo writes to it, so waiting for existence alone
        // could read an empty file.
        ASSERT_TRUE(waitFor([&] { return QFile::exists(marks[n]) && QFile(marks[n]).size() > 0; })) << n + 1;
        QFile f(marks[n]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("0\n"));  // started with no arguments
    }
    // c3 was the last start, so its path is the one remembered.
    EXPECT_EQ(Form1->launchPath, Form2->Edit14->Text());
    // The menu keeps its own captions whatever the slots are called.
    EXPECT_EQ(Form1->PopupMenu1->Items()->Find(QStringLiteral("Winamp1"))->Caption(), QStringLiteral("Winamp"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

} // namespace
