// One handler, one transaction: what a handler writes reaches the file, and other running copies,
// all at once when it ends or before it waits for the user, and a kill leaves all of it or none.
// "Another copy" is another process on the same file: vorn-reg, or the sqlite3 tool.
#include "VornApp.h"

#include "panel/Unit1.h"
#include "settings/Unit2.h"
#include "store/Registry.h"
#include "store/StoreFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace names = store::names;

const QString kProductKey = QStringLiteral("HKCU\\") + names::productPath;
const QString kSlots = names::productPath + QLatin1Char('\\') + names::slotSection;
const QString kAbsent = QStringLiteral("<absent>");

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList damagedNames(const Sandbox& sandbox)
{
    return QDir(QFileInfo(sandbox.storeFile()).path()).entryList({QStringLiteral("registry.db.damaged-*")}, QDir::Files);
}

// The six slot values in the order of the editor's boxes (b1name, b1, ... b3), as the program
// finds them when it next starts: a writing conversation, which rolls back an unfinished write.
QStringList storedSlots()
{
    store::Registry reg;
    QStringList out;
    for (int n = 1; n <= 3; ++n) {
        for (const QString& name : {names::slotCaption(n), names::slotPath(n)}) {
            const auto v = reg.value(kSlots, name);
            out << (v ? v->text : kAbsent);
        }
    }
    return out;
}

// What another running copy reads of the product key and below: vorn-reg's export.
QString otherCopySees()
{
    QProcess reg;
    reg.start(QStringLiteral(VORN_BUILD_DIR "/vorn-reg"), {QStringLiteral("export"), kProductKey});
    if (!reg.waitForFinished(30000))
        return QStringLiteral("vorn-reg did not end");
    return QString::fromUtf8(reg.readAllStandardOutput() + reg.readAllStandardError());
}

// Whether another program could take the file's write lock now, without waiting.
bool otherCopyMayWrite(const QString& file)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), file, QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;")});
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// One press of "Принять" by the whole program in a process of its own (AcceptOnce.cpp).
struct Accept {
    int status = -1;
    int syncs = 0;
    QString err;
};
constexpr int kKilled = 86;

Accept accept(const Sandbox& sandbox, int killAt, const QStringList& six)
{
    QProcess p;
    p.start(QStringLiteral(VORN_BUILD_DIR "/store_accept_once"), QStringList{sandbox.appDir(), QString::number(killAt)} + six);
    Accept run;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        run.err = QStringLiteral("did not end within 60 s");
        return run;
    }
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.syncs = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toInt();
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

class OneAccept : public ::testing::Test {
protected:
    Sandbox sandbox;
};

// The program is ended at each sync that one "Принять" asks for, before the sync is made (and
// once after the last): the store it leaves holds every one of the six old values or every one
// of the six new ones, never a slot whose caption is new and whose path is old. On a clean
// profile the old values are none at all.
TEST_F(OneAccept, AKillAtAnyOfItsSyncsLeavesEveryOldSlotOrEveryNewOne)
{
    const QStringList stored = {"Плеер", "/opt/old/player", "Редактор", "/opt/old/editor", "Почта", "/opt/old/mail"};
    const QStringList after = {"Новый плеер", "/opt/new/player", "Новый редактор", "/opt/new/editor", "Новая почта", "/opt/new/mail"};
    const QString journal = sandbox.storeFile() + QStringLiteral("-journal");
    struct Row {
        const char* label;
        QStringList before; // empty: a clean profile
    };
    for (const Row& row : {Row{"slots stored before", stored}, Row{"a clean profile", {}}}) {
        SCOPED_TRACE(row.label);
        QDir(QFileInfo(sandbox.storeFile()).path()).removeRecursively();
        QStringList before(6, kAbsent);
        if (!row.before.isEmpty()) {
            const Accept first = accept(sandbox, 0, row.before);
            ASSERT_EQ(first.status, 0) << first.err.toStdString();
            before = row.before;
        }
        ASSERT_EQ(storedSlots(), before);
        ASSERT_FALSE(QFile::exists(journal));
        const QByteArray old = fileBytes(sandbox.storeFile());
        const auto restoreOld = [&] {
            QFile::remove(journal);
            QFile::remove(sandbox.storeFile());
            if (!old.isEmpty())
                sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), old);
        };

        restoreOld();
        const Accept whole = accept(sandbox, 0, after);
        ASSERT_EQ(whole.status, 0) << whole.err.toStdString();
        EXPECT_EQ(storedSlots(), after);
        ASSERT_GT(whole.syncs, 0) << "the press synced nothing that the seam saw: the kills below would prove nothing";
        for (int n = 1; n <= whole.syncs; ++n) {
            restoreOld();
            const Accept killed = accept(sandbox, n, after);
            ASSERT_EQ(killed.status, kKilled) << "the press never reached its sync " << n << ": " << killed.err.toStdString();
            const QStringList left = storedSlots();
            EXPECT_TRUE(left == before || left == after)
                << "killed at sync " << n << " of " << whole.syncs << ", the slots hold: " << left.join(QStringLiteral(" | ")).toStdString();
        }
        EXPECT_TRUE(damagedNames(sandbox).isEmpty()) << "a kill must not damage the file";
    }
}

class HandlerConversation : public VornApp {
protected:
    void typeSlots(const QStringList& six)
    {
        Form2->Show();
        Form2->PageControl2->setActivePage(Form2->TabSheet2);
        ui::TEdit* const boxes[] = {Form2->Edit8, Form2->Edit10, Form2->Edit11, Form2->Edit12, Form2->Edit13, Form2->Edit14};
        for (int i = 0; i < 6; ++i)
            boxes[i]->setText(six[i]);
    }
    const QStringList typed = {"Плеер", "/usr/bin/player", "Редактор", "/usr/bin/editor", "Почта", "/usr/bin/mail"};
};

TEST_F(HandlerConversation, WritesReachOtherCopiesWholeWhenTheHandlerEnds)
{
    typeSlots(typed);
    writeValue(names::flagSection, names::flag, QStringLiteral("1"));
    const QString before = otherCopySees();
    QString seenMeanwhile;
    QStringList readMeanwhile;
    // A handler that runs another (the press through the dispatch point, as the button's click
    // would) shares its transaction.
    ui::dispatch([&] {
        Form1->N13Click(Form1);
        Form2->Button14->button()->click();
        seenMeanwhile = otherCopySees();
        // The handler's own reads see its writes.
        readMeanwhile << readValue(names::flagSection, names::flag) << readValue(names::slotSection, names::slotPath(3));
    });
    EXPECT_EQ(seenMeanwhile, before) << "another copy saw part of the handler's writes before it ended";
    EXPECT_EQ(readMeanwhile, QStringList({QStringLiteral("0"), typed[5]}));
    const QString whole = otherCopySees();
    EXPECT_TRUE(whole.contains(QStringLiteral("\"main\"=\"0\""))) << whole.toStdString();
    EXPECT_TRUE(whole.contains(QStringLiteral("\"b3\"=\"/usr/bin/mail\""))) << whole.toStdString();
    EXPECT_EQ(storedSlots(), typed);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HandlerConversation, AHandlerTakesTheWriteLockAtItsFirstWriteAndHoldsItToItsEnd)
{
    writeValue(names::flagSection, names::flag, QStringLiteral("1"));
    bool whileReading = false, afterWriting = true;
    ui::dispatch([&] {
        Form1->FormPaint(Form1);  // reads the flag
        whileReading = otherCopyMayWrite(sandbox.storeFile());
        Form1->N14Click(Form1);  // writes it
        afterWriting = otherCopyMayWrite(sandbox.storeFile());
    });
    EXPECT_TRUE(whileReading) << "a handler that has only read must not keep other copies from writing";
    EXPECT_FALSE(afterWriting) << "the handler's writes were committed before it ended";
    EXPECT_TRUE(otherCopyMayWrite(sandbox.storeFile())) << "the lock outlived the handler";
}

// Before a box shows, what the handler wrote is committed, and no lock is held while the user
// looks. A handler that runs under the box (a timer's tick) commits its own writes when it
// ends; the writes of the first handler after the box go in when that handler ends.
TEST_F(HandlerConversation, ABoxShowsOnWhatIsStoredAndAHandlerUnderItCommitsItsOwn)
{
    typeSlots(typed);
    writeValue(names::flagSection, names::flag, QStringLiteral("1"));
    QString seenAtTheBox, seenAfterTheTick, seenAfterTheBox;
    bool mayWriteAtTheBox = false;
    app->setMessageReporter([&](const QString& text, const QString&) {
        messages << text;
        seenAtTheBox = otherCopySees();
        mayWriteAtTheBox = otherCopyMayWrite(sandbox.storeFile());
        ui::dispatch([] { Form1->N14Click(Form1); });
        seenAfterTheTick = otherCopySees();
    });
    ui::dispatch([&] {
        Form1->N13Click(Form1);
        ui::Application->ShowMessage(QStringLiteral("Посмотрите"));
        Form2->Button14Click(Form2->Button14);
        seenAfterTheBox = otherCopySees();
    });
    EXPECT_EQ(messages, QStringList{QStringLiteral("Посмотрите")});
    EXPECT_TRUE(seenAtTheBox.contains(QStringLiteral("\"main\"=\"0\""))) << seenAtTheBox.toStdString();
    EXPECT_TRUE(mayWriteAtTheBox) << "a lock was held while the box was up";
    EXPECT_TRUE(seenAfterTheTick.contains(QStringLiteral("\"main\"=\"1\""))) << seenAfterTheTick.toStdString();
    EXPECT_FALSE(seenAfterTheBox.contains(QStringLiteral("/usr/bin/mail"))) << seenAfterTheBox.toStdString();
    EXPECT_EQ(storedSlots(), typed);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// A menu waits for the user in a loop of its own: what the handler wrote is committed first.
TEST_F(HandlerConversation, AMenuOpensOnWhatIsStored)
{
    writeValue(names::flagSection, names::flag, QStringLiteral("1"));
    QString seenAtTheMenu = QStringLiteral("the menu never opened");
    bool mayWriteAtTheMenu = false;
    ui::dispatch([&] {
        Form1->N13Click(Form1);
        QTimer::singleShot(0, [&] {
            seenAtTheMenu = otherCopySees();
            mayWriteAtTheMenu = otherCopyMayWrite(sandbox.storeFile());
            Form1->PopupMenu1->CloseMenu();
        });
        Form1->PopupMenu1->Popup(100, 100);
    });
    EXPECT_TRUE(seenAtTheMenu.contains(QStringLiteral("\"main\"=\"0\""))) << seenAtTheMenu.toStdString();
    EXPECT_TRUE(mayWriteAtTheMenu) << "a lock was held while the menu was open";
}

// An error ends the handler at the failing step and keeps what it wrote before.
TEST_F(HandlerConversation, AnErrorKeepsWhatTheHandlerWroteBeforeIt)
{
    writeValue(names::flagSection, names::flag, QStringLiteral("1"));
    writeNumber(QStringLiteral("HKCU\\") + kSlots, names::slotPath(1), 7);
    ui::dispatch([] {
        Form1->N13Click(Form1);
        Form2->TabSheet2Show(Form2->TabSheet2);  // reads the number under b1
        Form1->N14Click(Form1);                  // never reached
    });
    EXPECT_EQ(errors, QStringList{QStringLiteral("Invalid data type for 'b1'")});
    EXPECT_TRUE(otherCopySees().contains(QStringLiteral("\"main\"=\"0\"")));
}

// Another program reads the store for longer than the program waits: the commit at the
// handler's end cannot be made. None of the handler's writes are kept, and the handler fails
// with the error its first write would have raised.
TEST_F(HandlerConversation, ACommitThatCannotBeMadeFailsTheHandlerAndKeepsNothing)
{
    writeValue(names::slotSection, names::slotCaption(1), QStringLiteral("Старое"));
    typeSlots(typed);
    const QString marker = sandbox.path(QStringLiteral("reading"));
    QProcess reader;
    reader.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), sandbox.storeFile()});
    ASSERT_TRUE(reader.waitForStarted(10000));
    reader.write("BEGIN;\nSELECT count(*) FROM keys;\n.shell touch '" + QFile::encodeName(marker) + "'\n");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }, 10000));
    store::setBusyWait(200);
    ui::dispatch([] { Form2->Button14->button()->click(); });
    reader.write("COMMIT;\n.quit\n");
    reader.closeWriteChannel();
    reader.waitForFinished(10000);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Failed to set data for 'b1name'")});
    EXPECT_EQ(storedSlots(), QStringList({"Старое", kAbsent, kAbsent, kAbsent, kAbsent, kAbsent}));
}

// The program's own reads meet a key tree that goes round (the maker key lists the software key
// as its subkey "Vorn"): the file is damage, kept aside with its notice, and the run goes on.
TEST_F(HandlerConversation, AKeyTreeThatGoesRoundIsKeptAsideWithItsNotice)
{
    stop();
    const QByteArray damaged = fileBytes(QStringLiteral(VORN_SOURCE_DIR "/tests/fuzz/regressions/store/route-goes-back-to-software.db"));
    ASSERT_FALSE(damaged.isEmpty());
    sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), damaged);
    start();
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Файл настроек был повреждён"))) << messages[0].toStdString();
    const QStringList kept = damagedNames(sandbox);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(fileBytes(QFileInfo(sandbox.storeFile()).path() + QLatin1Char('/') + kept[0]), damaged);
    Form1->N14Click(Form1);
    EXPECT_EQ(readValue(names::flagSection, names::flag), QStringLiteral("1"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

} // namespace
