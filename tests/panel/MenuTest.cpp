/*
 * Drives the panel's popup menu and launch buttons and checks what follows: window state, stored
 * values, started processes and reported messages. A test looks a menu item up by name and clicks
 * it, or calls the form's handler directly, then reads the messages and errors the fixture
 * collected. Started programs and shared-menu actions take effect later, so those results are
 * awaited with waitFor rather than read at once. The two outline functions turn the Qt menu and
 * the form's own item tree into the same text, which makes the two comparable.
 */
#include "StartedPrograms.h"
#include "VornApp.h"

#include "panel/Unit1.h"
#include "settings/Unit2.h"
#include "system/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <csignal>

namespace {

namespace names = store::names;

using Menu = VornApp;

// Reads the kernel's link to the running binary; the result is empty when the process is already
// gone.
QString exeOf(qint64 pid) { return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)); }

TEST_F(Menu, TheTreeHasItsCaptionsAndItemNames)
{
    // The top level is compared as one list, so a changed order or an extra entry fails as well as
    // a wrong name or caption.
    ui::TMenuItem* root = Form1->PopupMenu1->Items();
    QStringList top;
    for (int i = 0; i < root->Count(); ++i)
        top << root->Items(i)->Name() + QLatin1Char('=') + root->Items(i)->Caption();
    EXPECT_EQ(top, QStringList({"xx1=Открыть", "N11=Быстрый запуск", "N1=Опции", "CD1=CD", "N5=Выход", "N12=- отмена -"}));
    struct {
        const char* name;
        const char* caption;
        const char* parent;
    } items[] = {
        {"Winamp1", "Winamp", "N11"}, {"Monitor1", "Monitor", "N11"}, {"Photoshop1", "Photoshop", "N11"},
        {"StrongDS1", "StrongDS", "N11"}, {"ICQ1", "ICQ", "N11"}, {"N6", "Настройки", "N1"},
        {"N4", "Главный модуль", "N1"}, {"N13", "Убрать", "N4"}, {"N14", "Возвратить", "N4"},
        {"N17", "Модули", "N1"}, {"N18", "Main форма", "N17"}, {"N19", "Плейер", "N17"},
        {"N20", "Записка", "N17"}, {"N21", "Часы", "N17"}, {"N7", "Скорость мышки", "N1"},
        {"N8", "Смена скина", "N1"}, {"N2", "ExperimenTAL", "N1"}, {"N10", "Зафлудить", "N2"},
        {"N9", "Проверка интернета", "N2"}, {"N3", "Бип", "N2"}, {"N15", "Открыть", "CD1"}, {"N16", "Закрыть", "CD1"},
    };
    // Find has to reach below the direct children, as N4 and N17 are looked up from the root but
    // sit under N1. The parent column therefore proves that an item lies somewhere below that
    // parent, not its exact level.
    for (const auto& it : items) {
        ui::TMenuItem* parent = root->Find(QString::fromLatin1(it.parent));
        // Asserted, not expected, because the next step dereferences the pointer.
        ASSERT_NE(parent, nullptr) << it.parent;
        ui::TMenuItem* item = parent->Find(QString::fromLatin1(it.name));
        ASSERT_NE(item, nullptr) << it.name;
        EXPECT_EQ(item->Caption(), QString::fromUtf8(it.caption));
    }
    ui::TMenuItem* N18 = root->Find(QStringLiteral("N18"));
    ASSERT_EQ(N18->Count(), 1);
    EXPECT_EQ(N18->Items(0)->Caption(), QString());
}

// The menu a desktop imports over D-Bus: one line per entry, "caption" or "caption >" for a
// submenu, indented by level.
QStringList outline(const QMenu* menu, int level = 0)
{
    // Two spaces per level: a submenu gives "Быстрый запуск >" and its first entry, one level
    // down, "  Winamp".
    QStringList lines;
    for (const QAction* a : menu->actions()) {
        lines << QString(level * 2, QLatin1Char(' ')) + a->text() + (a->menu() ? QStringLiteral(" >") : QString());
        if (a->menu())
            lines << outline(a->menu(), level + 1);
    }
    return lines;
}

// The same format for the form's own tree. The item passed in is not listed, just what is below
// it, as a QMenu does not list itself; a leaf adds no lines because its own outline is empty.
QStringList outline(const ui::TMenuItem* item, int level = 0)
{
    QStringList lines;
    for (int i = 0; i < item->Count(); ++i) {
        const ui::TMenuItem* sub = item->Items(i);
        lines << QString(level * 2, QLatin1Char(' ')) + sub->Caption() + (sub->Count() ? QStringLiteral(" >") : QString());
        lines << outline(sub, level + 1);
    }
    return lines;
}

// Searches by object name through nested submenus too, and gives null when no action has that
// name.
QAction* actionNamed(const QMenu* menu, const char* name)
{
    return menu->findChild<QAction*>(QString::fromLatin1(name));
}

TEST_F(Menu, TheSharedMenuHoldsTheSameTreeAndRunsTheSameHandlers)
{
    QMenu* shared = Form1->PopupMenu1->SharedMenu();
    ASSERT_NE(shared, nullptr);
    // Asking again must give the same menu object, not a rebuilt one.
    EXPECT_EQ(Form1->PopupMenu1->SharedMenu(), shared);
    EXPECT_EQ(outline(shared), outline(Form1->PopupMenu1->Items()));
    // Two empty outlines would also be equal, so the comparison above counts only with this check.
    EXPECT_FALSE(outline(shared).isEmpty());

    // The form has to be visible first, or the later wait for it to hide would prove nothing.
    Form1->N14Click(Form1);
    ASSERT_NE(actionNamed(shared, "N13"), nullptr);
    actionNamed(shared, "N13")->trigger();  // "Убрать", as the desktop reports a click on it
    EXPECT_TRUE(Form1->Visible()) << "the handler runs from the event loop, not inside the click";
    EXPECT_TRUE(waitFor([] { return !Form1->Visible(); }));
    EXPECT_EQ(readValue(names::flagSection, names::flag), QStringLiteral("0"));

    actionNamed(shared, "N3")->trigger();  // "Бип": nothing
    // Gives a handler queued by the trigger its turn before the errors are read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Menu, PlaceholdersDoNothing)
{
    // The position is kept to show that none of the clicks moved the panel.
    const int left = Form1->Left(), top = Form1->Top();
    for (const char* name : {"N3", "N7", "N8", "N19", "N20", "N21", "N12", "N22", "N18", "N17"})
        Form1->PopupMenu1->Items()->Find(QString::fromLatin1(name))->Click();
    EXPECT_EQ(Form1->Left(), left);
    EXPECT_EQ(Form1->Top(), top);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(app->Terminated());
}

TEST_F(Menu, OpenTwiceLeavesThePanelAnOrdinaryWindow)
{
    // The item is a toggle: the first click raises the panel above other windows, the second
    // undoes it.
    ui::TMenuItem* xx1 = Form1->PopupMenu1->Items()->Find(QStringLiteral("xx1"));
    xx1->Click();
    EXPECT_EQ(Form1->FormStyle(), ui::TFormStyle::fsStayOnTop);
    EXPECT_TRUE(Form1->onTopToggle);
    xx1->Click();
    EXPECT_EQ(Form1->FormStyle(), ui::TFormStyle::fsNormal);
    EXPECT_FALSE(Form1->onTopToggle);
    // The form's property alone could say normal while the real window kept the hint, so the Qt
    // flag is checked too.
    EXPECT_FALSE(Form1->widget()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(Menu, ASlotNeverConfiguredStartsASecondCopyOfTheProgram)
{
    StartedPrograms started(sandbox);
    Form1->c1Click(Form1->c1);
    EXPECT_EQ(Form1->launchPath, sandbox.appDir() + QStringLiteral("Vorn.exe"));
    // A pid is not enough: its binary must be Vorn, although the launch path recorded above ends
    // in Vorn.exe.
    ASSERT_TRUE(waitFor([&] {
        const auto pids = started.running();
        return !pids.isEmpty() && exeOf(pids.first()).endsWith(QStringLiteral("/Vorn"));
    })) << "no second copy appeared";
    for (qint64 pid : started.running())
        ::kill(pid_t(pid), SIGTERM);
    // Waits for the copies to end so that none outlives the test's sandbox.
    EXPECT_TRUE(waitFor([&] { return started.running().isEmpty(); }));
    EXPECT_EQ(readValue(names::slotSection, names::slotPath(1)), QStringLiteral("<absent>"));  // reading wrote nothing
}

TEST_F(Menu, AConfiguredSlotStartsItsProgramFromTheButtonAndTheMenuItem)
{
    const QString mark = sandbox.path(QStringLiteral("started"));
    // Both the folder and the file name hold a space, so a path split at spaces would not start
    // the script. The script appends its argument count and first argument, so each start without
    // arguments adds the line "0:".
    const QString script = sandbox.writeFile(QStringLiteral("tools dir/mark me.sh"),
                                             QByteArray("#!/bin/sh\necho \"$#:$1\" >> '") + mark.toUtf8() + "'\n", true);
    writeValue(names::slotSection, names::slotPath(2), script);
    writeValue(names::slotSection, names::slotCaption(2), QStringLiteral("Монитор"));
    Form1->c2Click(Form1->c2);
    // The first start must have left its mark before the second click, so that each click is seen
    // to work by itself.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(mark); }));
    Form1->PopupMenu1->Items()->Find(QStringLiteral("Monitor1"))->Click();
    EXPECT_TRUE(waitFor([&] {
        QFile f(mark);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "0:\n0:\n";
    }));
    EXPECT_EQ(Form1->launchPath, script);
    // The stored caption of the slot does not reach the menu item.
    EXPECT_EQ(Form1->PopupMenu1->Items()->Find(QStringLiteral("Monitor1"))->Caption(), QStringLiteral("Monitor"));
}

TEST_F(Menu, BrokenPathsAndTheFixedLaunchersFailSilently)
{
    // The launch path must be the stored text as it stands. A stored empty path stays empty,
    // unlike a slot with no value at all, which falls back to the program itself.
    for (const char* path : {"/no/such/program", "", "C:\\Program Files\\Winamp\\winamp.exe"}) {
        writeValue(names::slotSection, names::slotPath(3), QString::fromUtf8(path));
        Form1->c3Click(Form1->c3);
        EXPECT_EQ(Form1->launchPath, QString::fromUtf8(path));
    }
    Form1->c4click(Form1);
    Form1->c5click(Form1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Menu, TheFixedLaunchersRunNothingFromAFolderHoldingTheirPathsAsRelativeFiles)
{
    StartedPrograms started(sandbox);
    const QByteArray waiter = started.waiter();
    // On Linux a path beginning with C:/ is relative, so these files would be found if a launcher
    // resolved its path against the current folder.
    const QString work = sandbox.path(QStringLiteral("work"));
    sandbox.writeFile(QStringLiteral("work/C:/Program Files/StrongDC++ HNetEdition2/StrongDC.exe"), waiter, true);
    sandbox.writeFile(QStringLiteral("work/C:/Program Files/ICQ/Icq.exe"), waiter, true);
    // The current folder belongs to the whole process and must be put back for later tests; no
    // check before that point leaves the test early.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(work);

    // A start is reported only once the program has been executed, so it would be seen here.
    Form1->c4click(Form1);
    Form1->c5click(Form1);
    EXPECT_TRUE(started.running().isEmpty());
    // The files themselves run when named as files of this folder.
    EXPECT_GT(sys::startProgram(QStringLiteral("./C:/Program Files/ICQ/Icq.exe")), 0);
    // Shows that a started waiter is noticed, which gives the empty list above its meaning.
    EXPECT_FALSE(started.running().isEmpty());

    QDir::setCurrent(oldCwd);
    // The waiter has to be released before its end can be awaited.
    started.release();
    EXPECT_TRUE(waitFor([&] { return started.running().isEmpty(); }));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Menu, SettingsAndExit)
{
    Form1->PopupMenu1->Items()->Find(QStringLiteral("N6"))->Click();
    EXPECT_TRUE(Form2->Visible());
    Form1->PopupMenu1->Items()->Find(QStringLiteral("N5"))->Click();
    // Exit marks the application as terminated and returns, so the test can go on to look at it.
    EXPECT_TRUE(app->Terminated());
}

TEST_F(Menu, TheRecentDocumentsCommandAddsTenEntriesAndSaysSo)
{
    Form1->N10Click(Form1);
    EXPECT_EQ(messages, QStringList({QStringLiteral("Посмотри в пуск/документы!")}));
    QFile list(sandbox.path(QStringLiteral("data/recently-used.xbel")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray xbel = list.readAll();
    // arg fills the lowest-numbered marker, so %1 takes the number and %20 stays as the encoded
    // space. The underscore after the number keeps entry 1 from being matched by entry 10.
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(xbel.contains(QStringLiteral("TARVEK%20OLMUND_%1_.bmp").arg(i).toLatin1())) << i;
}

TEST_F(Menu, TheRecentDocumentsAreWrittenOnceByTheTimeTheMessageAsksToLook)
{
    QFile list(sandbox.path(QStringLiteral("data/recently-used.xbel")));
    QByteArray atTheMessage;
    // Reads the file from inside the message itself, so entries written after the message would be
    // missing from the copy. The reporter also records the text, because the check below expects
    // it in messages.
    app->setMessageReporter([&](const QString& text, const QString&) {
        messages.append(text);
        if (list.open(QIODevice::ReadOnly)) {
            atTheMessage = list.readAll();
            list.close();
        }
    });
    Form1->PopupMenu1->Items()->Find(QStringLiteral("N10"))->Click();
    EXPECT_EQ(messages, QStringList({QStringLiteral("Посмотри в пуск/документы!")}));
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(atTheMessage.contains(QStringLiteral("TARVEK%20OLMUND_%1_.bmp").arg(i).toLatin1())) << i;
}

TEST_F(Menu, TheInternetCheckAnswersWithOneOfItsTwoTexts)
{
    Form1->N9Click(Form1);
    // The answer depends on the machine's connection, so either text passes; the count is asserted
    // because the first message is then indexed.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0] == QStringLiteral("Не подключен к интернетцу") || messages[0] == QStringLiteral("УХУ! Интернет есть!"));
}

TEST_F(Menu, TheCdCommandsWithNoDriveDoNothing)
{
    Form1->N15Click(Form1);
    Form1->N16Click(Form1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
