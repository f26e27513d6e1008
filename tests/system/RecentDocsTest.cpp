/*
 * Checks how documents are added to the desktop's recently-used.xbel list, using a sandboxed data
 * home for each test. The first two tests add paths and have GTK read the list back in a child
 * process; the others look at the file's bytes, type and permissions directly. They cover where
 * the list lives, which existing contents are refused or kept, and how links and failed writes are
 * treated. The batch tests rely on scope: adds made while a RecentDocumentsBatch is alive reach
 * the file when it is destroyed or when flushRecentDocuments is called.
 */
#include "system/RecentDocs.h"

#include "tests/support/Sandbox.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// GTK's own recent manager, run in a child so that it reads the list of this test's data home.
// It needs no display. Debian's python3 carries the GTK bindings; a python3 earlier on PATH
// (a virtual environment) may not.
const char* const gtkReader = R"(
import json, sys
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk
items = []
for i in Gtk.RecentManager.get_default().get_items():
    apps = {}
    for a in i.get_applications():
        exec_, count, stamp = i.get_application_info(a)
        apps[a] = {'exec': exec_, 'count': count, 'stamp': stamp}
    items.append({'uri': i.get_uri(), 'path': i.get_uri_display(), 'mime': i.get_mime_type(),
                  'local': i.is_local(), 'exists': i.exists(), 'apps': apps,
                  'added': i.get_added(), 'modified': i.get_modified(), 'visited': i.get_visited()})
sys.stdout.write(json.dumps(items))
)";

// Tries the imports gtkReader needs in one interpreter after the other and returns the first that
// exits with 0. An interpreter that isn't installed makes waitForFinished return false, so the
// loop moves on; an empty result means that none worked.
QString gtkPython()
{
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk")});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return {};
}

// A file that can't be opened reads as empty, so a missing list shows up in the callers as a
// failed contains() or comparison.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The path the ten-entry menu command adds for entry i.
QString smilePath(int i) { return QStringLiteral("D:\\   -SMILE!-   \\TARVEK OLMUND_") + QString::number(i) + QStringLiteral("_.bmp"); }

class RecentDocsTest : public ::testing::Test {
protected:
    // The first tests write this path before any add and leave XDG_DATA_HOME alone, so it has to
    // be where the sandbox's initial data home puts the list.
    QString listFile() const { return sandbox.path(QStringLiteral("data/recently-used.xbel")); }

    // Every entry GTK lists, by URI.
    QMap<QString, QJsonObject> readWithGtk()
    {
        // Static, because the probe starts a Python process: the answer is found once and then
        // serves the later calls of this function.
        static const QString python = gtkPython();
        if (python.isEmpty())
            return {};
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QString::fromUtf8(gtkReader)});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        QMap<QString, QJsonObject> items;
        // Keyed by URI, so two entries with the same URI would count as one in items.size().
        // Whether a repeated add was merged is seen from the application's count instead.
        for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
            items.insert(v[QLatin1String("uri")].toString(), v.toObject());
        return items;
    }

    void requireGtk()
    {
        if (gtkPython().isEmpty())
            GTEST_SKIP() << "no python3 with GTK 3 bindings (python3-gi, gir1.2-gtk-3.0) to read the list back";
    }

    // GoogleTest builds a new fixture object for each test, so each one starts with a sandbox of
    // its own and no list from the test before.
    Sandbox sandbox;
};

// Written by another program: a real file, named in Cyrillic with a '#'.
QByteArray foreignList(const QString& uri)
{
    // The URI goes into the attribute as it stands, so it must already be percent-encoded and hold
    // no quote, '&' or '<'. The count of 3 and the 2024 stamps are values the tests look for later
    // to see that an add left this entry alone.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\""
           " xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <bookmark href=\"" + uri.toUtf8() + "\" added=\"2024-01-02T03:04:05Z\""
           " modified=\"2024-01-02T03:04:05Z\" visited=\"2024-01-02T03:04:05Z\">\n"
           "    <info><metadata owner=\"http://freedesktop.org\">\n"
           "      <mime:mime-type type=\"text/plain\"/>\n"
           "      <bookmark:applications><bookmark:application name=\"gedit\" exec=\"'gedit %u'\""
           " modified=\"2024-01-02T03:04:05Z\" count=\"3\"/></bookmark:applications>\n"
           "    </metadata></info>\n"
           "  </bookmark>\n"
           "</xbel>\n";
}

TEST_F(RecentDocsTest, TenEntriesBesideAnExistingOneAreListedByGtk)
{
    requireGtk();
    const QString existing = sandbox.writeFile(QStringLiteral("home/Документы/#1 заметка.txt"), "note");
    // Built with the function under test, so the foreign entry and the lookup below use the same
    // spelling of the Cyrillic name and the '#'.
    const QString existingUri = sys::recentDocumentUri(existing);
    sandbox.writeFile(QStringLiteral("data/recently-used.xbel"), foreignList(existingUri));

    // GTK gives stamps in whole seconds, so the two bounds are taken in seconds too and compared
    // inclusively: an add in the same second as "before" has an equal stamp, not a later one.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(sys::addRecentDocument(smilePath(i)));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const auto items = readWithGtk();
    ASSERT_EQ(items.size(), 11);

    const QJsonObject old = items.value(existingUri);
    EXPECT_EQ(old[QLatin1String("path")].toString(), existing);
    EXPECT_TRUE(old[QLatin1String("exists")].toBool());
    EXPECT_EQ(old[QLatin1String("mime")].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(old[QLatin1String("apps")][QLatin1String("gedit")][QLatin1String("count")].toInt(), 3);
    // 2024-01-02T03:04:05Z in seconds: 1704153600 for midnight of that day, plus 3 * 3600 + 4 * 60
    // + 5 = 11045. Getting it back shows that ten rewrites kept the entry's own time.
    EXPECT_EQ(old[QLatin1String("added")].toInteger(), 1704164645);

    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        // The drive becomes the first path segment, backslashes become slashes, and each of the
        // three spaces becomes its own %20. Written out by hand rather than taken from
        // recentDocumentUri, so that a mistake there can't hide itself.
        const QString uri = QStringLiteral("file:///D:/%20%20%20-SMILE!-%20%20%20/TARVEK%20OLMUND_") + QString::number(i) + QStringLiteral("_.bmp");
        ASSERT_TRUE(items.contains(uri));
        const QJsonObject item = items.value(uri);
        EXPECT_EQ(item[QLatin1String("path")].toString(),
                  QStringLiteral("/D:/   -SMILE!-   /TARVEK OLMUND_") + QString::number(i) + QStringLiteral("_.bmp"));
        EXPECT_TRUE(item[QLatin1String("local")].toBool());
        EXPECT_FALSE(item[QLatin1String("exists")].toBool());
        // The file doesn't exist, as the line above checks, so the type can't have come from its
        // content.
        EXPECT_EQ(item[QLatin1String("mime")].toString(), QStringLiteral("image/bmp"));
        const QJsonObject vorn = item[QLatin1String("apps")][QLatin1String("Vorn")].toObject();
        EXPECT_EQ(vorn[QLatin1String("count")].toInt(), 1);
        // GTK gives the command line with the document filled in: this program opens it.
        EXPECT_EQ(vorn[QLatin1String("exec")].toString(), QLatin1Char('\'') + QCoreApplication::applicationFilePath() + QStringLiteral("' ") + uri);
        for (const char* stamp : {"added", "modified", "visited"}) {
            EXPECT_GE(item[QLatin1String(stamp)].toInteger(), before) << stamp;
            EXPECT_LE(item[QLatin1String(stamp)].toInteger(), after) << stamp;
        }
    }
}

TEST_F(RecentDocsTest, PathsOfEveryKindAreListedAsTheFilesTheyName)
{
    requireGtk();
    QDir().mkpath(sandbox.path(QStringLiteral("work")));
    // The current folder belongs to the whole process. It is changed only for the adds, which must
    // resolve the relative path at that moment, and put back before GTK's reader is started.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(sandbox.path(QStringLiteral("work")));
    const QString real = sandbox.writeFile(QStringLiteral("home/Картинки/#2 рисунок 100%.bmp"), "BM");
    struct Case {
        const char* name;
        QString added;
        // The path GTK should display. It is also turned into the key for the lookup, so "/C:/..."
        // has to give the same URI as the "C:\..." that was added.
        QString listedAs;
        bool exists;
    };
    // The names hold characters with a meaning in a URI: an unescaped '#' would start a fragment,
    // '?' a query and '%' an escape, and the listed path would then differ from the file's name.
    const Case cases[] = {
        {"local file, Cyrillic, '#', '%'", real, real, true},
        {"Windows path, Cyrillic and '#'", QStringLiteral("C:\\Мои документы\\#3 игра?.bmp"), QStringLiteral("/C:/Мои документы/#3 игра?.bmp"), false},
        {"relative to the current folder", QStringLiteral("sub\\note.txt"), sandbox.path(QStringLiteral("work/sub/note.txt")), false},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sys::addRecentDocument(c.added)) << c.name;
    // The same document again stays one entry.
    EXPECT_TRUE(sys::addRecentDocument(real));
    QDir::setCurrent(oldCwd);

    const auto items = readWithGtk();
    EXPECT_EQ(items.size(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uri = sys::recentDocumentUri(c.listedAs);
        ASSERT_TRUE(items.contains(uri)) << uri.toStdString();
        EXPECT_EQ(items.value(uri)[QLatin1String("path")].toString(), c.listedAs);
        EXPECT_EQ(items.value(uri)[QLatin1String("exists")].toBool(), c.exists);
    }
    // The file was added once in the loop and once after it: four adds in all, three entries, and
    // a use count of 2 on this one.
    EXPECT_EQ(items.value(sys::recentDocumentUri(real))[QLatin1String("apps")][QLatin1String("Vorn")][QLatin1String("count")].toInt(), 2);
}

TEST_F(RecentDocsTest, ListGoesToTheDataHomeOfTheMoment)
{
    const QString fallback = sandbox.path(QStringLiteral("home/.local/share/recently-used.xbel"));
    struct Case {
        const char* name;
        // Tells an unset variable from an empty one; dataHome is an empty string in both rows.
        bool set;
        QString dataHome;
        QString expected;
    };
    // The XDG base directory rules ignore a data home that is empty or not absolute, so those rows
    // expect the same file under the home folder as the unset one. The last row returns to the
    // first folder, so a location remembered from an earlier call would be noticed.
    const Case cases[] = {
        {"set", true, sandbox.path(QStringLiteral("elsewhere/share")), sandbox.path(QStringLiteral("elsewhere/share/recently-used.xbel"))},
        {"unset", false, {}, fallback},
        {"empty", true, QString(), fallback},
        {"relative", true, QStringLiteral("relative/share"), fallback},
        {"set again", true, sandbox.path(QStringLiteral("data")), listFile()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.set)
            sandbox.setEnv("XDG_DATA_HOME", c.dataHome);
        else
            qunsetenv("XDG_DATA_HOME");
        // Three rows share the fallback file and every row adds the same document. Without the
        // removal, the entry found below could be left from the row before.
        QFile::remove(c.expected);
        EXPECT_EQ(sys::recentDocumentsFile(), c.expected);
        // The folders are made as needed.
        EXPECT_TRUE(sys::addRecentDocument(smilePath(1)));
        EXPECT_TRUE(readFile(c.expected).contains("TARVEK%20OLMUND_1_.bmp"));
    }
}

// Each kind of unusable list must make the add return false and leave what is there untouched,
// since writing a new list over it would lose whatever the user or another program had in it.
TEST_F(RecentDocsTest, UnusableListIsLeftAsItIs)
{
    const QByteArray valid = foreignList(QStringLiteral("file:///tmp/a.txt"));
    struct Case {
        const char* name;
        QByteArray content;
    };
    // The first content begins with a zero byte, so it needs QByteArrayLiteral, which keeps the
    // length; a plain string would end there and give an empty file, which is accepted as a new
    // list. In the last one, 0xE0 opens a three-byte UTF-8 sequence but 0xE1 is no continuation
    // byte, so decoding must fail.
    const Case cases[] = {
        {"not XML", QByteArrayLiteral("\x00\x01garbage\xff\xfe")},
        {"cut off while written", valid.left(valid.size() / 2)},
        {"XML of another kind", "<?xml version=\"1.0\"?>\n<html><body/></html>\n"},
        {"bookmark without address", "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"><bookmark added=\"2024-01-02T03:04:05Z\"/></xbel>\n"},
        {"not UTF-8", "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"><bookmark href=\"file:///\xe0\xe1\"/></xbel>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.writeFile(QStringLiteral("data/recently-used.xbel"), c.content);
        EXPECT_FALSE(sys::addRecentDocument(smilePath(1)));
        EXPECT_EQ(readFile(listFile()), c.content);
    }
    QFile::remove(listFile());

    // Something that is not a file in the list's place: a folder, and a FIFO, which would block
    // a plain read for ever.
    QDir().mkpath(listFile());
    EXPECT_FALSE(sys::addRecentDocument(smilePath(1)));
    EXPECT_TRUE(QFileInfo(listFile()).isDir());
    // Removes only an empty folder. Had the add left anything inside, the folder would stay and
    // mkfifo would fail on the taken name.
    QDir().rmdir(listFile());
    ASSERT_EQ(mkfifo(QFile::encodeName(listFile()).constData(), 0600), 0);
    {
        // Should the read block after all, a writer that opens and closes the FIFO ends it, so
        // that the test fails instead of hanging.
        std::promise<bool> added;
        auto answer = added.get_future();
        // Runs beside the test so that waitFor can give up on it. The lambda holds references to
        // locals of this block, so the thread must be joined before the block ends.
        std::thread call([&] { added.set_value(sys::addRecentDocument(smilePath(1))); });
        if (!waitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; })) {
            ADD_FAILURE() << "reading the FIFO blocked";
            ::close(::open(QFile::encodeName(listFile()).constData(), O_WRONLY));
        }
        call.join();
        EXPECT_FALSE(answer.get());
    }
    // Still the FIFO: the refused add must not have put a regular file in its place.
    EXPECT_FALSE(QFileInfo(listFile()).isFile());
    QFile::remove(listFile());

    // A link to nowhere is someone's arrangement, not a missing list.
    QFile::link(sandbox.path(QStringLiteral("nowhere/list.xbel")), listFile());
    EXPECT_FALSE(sys::addRecentDocument(smilePath(1)));
    // QFileInfo::exists follows links and says false for a dangling one, so the link itself is
    // checked with isSymLink. The next line checks that the add didn't create the target through
    // it.
    EXPECT_TRUE(QFileInfo(listFile()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(QStringLiteral("nowhere/list.xbel"))));
    QFile::remove(listFile());

    // Root reads any file, so an unreadable one can only be made for other users.
    if (geteuid() != 0) {
        sandbox.writeFile(QStringLiteral("data/recently-used.xbel"), valid);
        // Only reading is taken away. The folder stays writable, so replacing the file would still
        // be possible, and the refusal has to come from the failed read.
        QFile::setPermissions(listFile(), QFileDevice::WriteOwner);
        EXPECT_FALSE(sys::addRecentDocument(smilePath(1)));
        // Reading is allowed again first, otherwise the comparison below would get an empty array.
        QFile::setPermissions(listFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(readFile(listFile()), valid);
    }
}

TEST_F(RecentDocsTest, RewriteKeepsLinkAndPermissionsAndLeavesNoTemporaryFiles)
{
    const QString target = sandbox.writeFile(QStringLiteral("dotfiles/recent.xbel"), foreignList(QStringLiteral("file:///tmp/a.txt")));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::link(target, listFile());

    EXPECT_TRUE(sys::addRecentDocument(smilePath(1)));
    EXPECT_TRUE(QFileInfo(listFile()).isSymLink());
    // Read through the target's own path, so the new entry must have gone into the linked file and
    // not into a separate one beside the link.
    const QByteArray written = readFile(target);
    EXPECT_TRUE(written.contains("file:///tmp/a.txt"));
    EXPECT_TRUE(written.contains("TARVEK%20OLMUND_1_.bmp"));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Hidden files are listed as well, because a temporary file's name may start with a dot.
    EXPECT_EQ(QDir(sandbox.path(QStringLiteral("dotfiles"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("recent.xbel")});

    // An empty file holds nothing to keep: it becomes a list.
    QFile::remove(listFile());
    // The link was removed just before, so this makes a plain file. Zero bytes are accepted here,
    // unlike the cut-off list in UnusableListIsLeftAsItIs, which still holds part of someone's
    // entries.
    sandbox.writeFile(QStringLiteral("data/recently-used.xbel"), "");
    EXPECT_TRUE(sys::addRecentDocument(smilePath(2)));
    EXPECT_TRUE(readFile(listFile()).contains("TARVEK%20OLMUND_2_.bmp"));
}

TEST_F(RecentDocsTest, PathsThatNameNoFileAreNotListed)
{
    EXPECT_TRUE(sys::recentDocumentUri(QString()).isEmpty());
    EXPECT_FALSE(sys::addRecentDocument(QString()));
    // A QString can carry a zero character, but a C path ends there: the system would see "C:\a",
    // a different file from the one named.
    EXPECT_FALSE(sys::addRecentDocument(QStringLiteral("C:\\a") + QChar(u'\0') + QStringLiteral("b.txt")));
    EXPECT_FALSE(QFile::exists(listFile()));
}

// The list with every time stamp taken out, and the stamps in the file's order as their ranks
// among themselves (equal stamps equal ranks): two lists made at different moments compare
// equal when they hold the same entries and their stamps come in the same order.
struct Stamped {
    QByteArray withoutStamps;
    std::vector<int> ranks;
};

// The rank of a stamp is its index in the sorted list without duplicates. Stamps from 2024, 10:02,
// 10:01 and 10:02 today give 0, 2, 1, 2. Sorting as text works because the fields have fixed
// widths and run from year to second.
Stamped stamped(const QByteArray& xbel)
{
    static const QRegularExpression stamp(QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)"));
    Stamped out;
    QString text = QString::fromUtf8(xbel);
    QStringList stamps;
    for (const QRegularExpressionMatch& m : stamp.globalMatch(text))
        stamps.append(m.captured());
    QStringList sorted = stamps;
    sorted.sort();
    sorted.removeDuplicates();
    for (const QString& s : stamps)
        out.ranks.push_back(int(sorted.indexOf(s)));
    // Replaces in place, so it has to come after the loop that collects the stamps from the same
    // text.
    out.withoutStamps = text.replace(stamp, QStringLiteral("STAMP")).toUtf8();
    return out;
}

TEST_F(RecentDocsTest, AddsGatheredInOneBatchGiveTheFileOfTheSameAddsOneByOne)
{
    // Twice the menu command's ten entries, so that the second round counts each use again,
    // beside an entry of another program.
    const QByteArray foreign = foreignList(QStringLiteral("file:///tmp/a.txt"));
    const QString batched = sandbox.writeFile(QStringLiteral("batched/recently-used.xbel"), foreign);
    const QString single = sandbox.writeFile(QStringLiteral("single/recently-used.xbel"), foreign);

    sandbox.setEnv("XDG_DATA_HOME", sandbox.path(QStringLiteral("batched")));
    for (int round = 0; round < 2; ++round) {
        // Declared inside the loop, so it closes at the end of each round and the second round
        // starts from the list the first one wrote.
        const sys::RecentDocumentsBatch batch;
        for (int i = 1; i <= 10; ++i)
            EXPECT_TRUE(sys::addRecentDocument(smilePath(i)));
        // Kept until the batch closes: the list is still as it was.
        EXPECT_EQ(readFile(batched).count("TARVEK"), round == 0 ? 0 : 10);
    }
    // Switched after the last batch has closed, so the batched adds are already in their own file.
    sandbox.setEnv("XDG_DATA_HOME", sandbox.path(QStringLiteral("single")));
    for (int round = 0; round < 2; ++round)
        for (int i = 1; i <= 10; ++i)
            EXPECT_TRUE(sys::addRecentDocument(smilePath(i)));

    const Stamped a = stamped(readFile(batched)), b = stamped(readFile(single));
    EXPECT_EQ(a.withoutStamps, b.withoutStamps);
    EXPECT_EQ(a.ranks, b.ranks);
    EXPECT_TRUE(a.withoutStamps.contains("count=\"2\"")) << a.withoutStamps.constData();
    // Every add has a moment of its own: ten entries, each with a later stamp than the last.
    EXPECT_GE(*std::max_element(a.ranks.begin(), a.ranks.end()), 10);
}

TEST_F(RecentDocsTest, EveryBatchAndAnExplicitFlushWriteWhatIsKept)
{
    // A handler that shows a box, and a timer's handler that runs under the box.
    {
        const sys::RecentDocumentsBatch outer;
        EXPECT_TRUE(sys::addRecentDocument(smilePath(1)));
        EXPECT_FALSE(QFile::exists(listFile()));
        // Writes what is kept while the batch stays open; the later add of entry 3 is held back
        // again.
        sys::flushRecentDocuments();  // before the box
        EXPECT_TRUE(readFile(listFile()).contains("TARVEK%20OLMUND_1_.bmp"));
        {
            const sys::RecentDocumentsBatch inner;
            EXPECT_TRUE(sys::addRecentDocument(smilePath(2)));
            EXPECT_FALSE(readFile(listFile()).contains("TARVEK%20OLMUND_2_.bmp"));
        }
        // The inner batch writes on closing even though the outer one is still alive. Otherwise
        // its entry would wait for as long as the box stays open.
        EXPECT_TRUE(readFile(listFile()).contains("TARVEK%20OLMUND_2_.bmp"));
        EXPECT_TRUE(sys::addRecentDocument(smilePath(3)));
        EXPECT_FALSE(readFile(listFile()).contains("TARVEK%20OLMUND_3_.bmp"));
    }
    EXPECT_TRUE(readFile(listFile()).contains("TARVEK%20OLMUND_3_.bmp"));
}

TEST_F(RecentDocsTest, ABatchThatCannotBeWrittenLeavesTheOldList)
{
    const QByteArray old = foreignList(QStringLiteral("file:///tmp/a.txt"));
    sandbox.writeFile(QStringLiteral("data/recently-used.xbel"), old);
    // A file may grow no larger than the old list: the new one cannot be written, as on a full
    // disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
    // EFBIG, so it has to be set before the limit is lowered.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, since a process without privileges can't raise its hard
    // limit again. The old list just fits; with ten more entries it doesn't.
    small.rlim_cur = rlim_t(old.size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        const sys::RecentDocumentsBatch batch;
        for (int i = 1; i <= 10; ++i)
            sys::addRecentDocument(smilePath(i));
    }
    // The batch writes at the closing brace above, so the limit must last until then. It holds for
    // every file the process writes, so it is lifted before the checks.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(readFile(listFile()), old);
    EXPECT_EQ(QDir(sandbox.path(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("recently-used.xbel")});
}

} // namespace
