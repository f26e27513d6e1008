// GLib's headers come before Qt's: Qt defines "signals" as a macro, which GLib uses as a name.
#include <glib.h>

#include "system/RecentDocs.h"

#include "system/FilePath.h"
#include "system/Gio.h"
#include "system/Outside.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

constexpr const char* appName = "Vorn";

// The list as it is on disk: absent, present with its bytes and permissions, or unusable.
struct ListFile {
    enum State { Absent, Present, Unusable } state = Unusable;
    QByteArray content;
    mode_t mode = 0600;
};

ListFile readList(const QByteArray& fileName)
{
    ListFile list;
    // O_NONBLOCK keeps a FIFO in the list's place from blocking the open; only a regular file
    // is read at all.
    const int fd = ::open(fileName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        struct stat st;
        // A dangling link is someone's arrangement, not a missing list.
        if (errno == ENOENT && ::lstat(fileName.constData(), &st) != 0)
            list.state = ListFile::Absent;
        return list;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        list.mode = st.st_mode & 0777;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                list.content.append(buffer, n);
            } else if (n == 0) {
                list.state = ListFile::Present;
                break;
            } else if (errno != EINTR) {
                break;
            }
        }
    }
    ::close(fd);
    return list;
}

// The command line the desktop would use to open an entry with us: this program's own file.
QByteArray execLine()
{
    g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    g_autofree gchar* quoted = g_shell_quote(self ? self : appName);
    return QByteArray(quoted) + " %u";
}

QByteArray mimeTypeFor(const QByteArray& fileName)
{
    QString why;
    const GioModule* gio = gioModule(&why);
    const QByteArray mime = gio ? gio->mimeTypeFor(fileName) : QByteArray();
    return mime.isEmpty() ? QByteArrayLiteral("application/octet-stream") : mime;
}

QString localPathFor(const QString& path)
{
    return QDir::current().absoluteFilePath(toFileSystemPath(path));
}

} // namespace

QString recentDocumentsFile()
{
    // Read afresh each time: g_get_user_data_dir() keeps the first answer for the whole run.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome)) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            home = QFile::decodeName(g_get_home_dir());
        dataHome = home + QStringLiteral("/.local/share");
    }
    return dataHome + QStringLiteral("/recently-used.xbel");
}

QString recentDocumentUri(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return {};
    const QByteArray fileName = QFile::encodeName(localPathFor(path));
    g_autofree gchar* uri = g_filename_to_uri(fileName.constData(), nullptr, nullptr);
    return uri ? QString::fromUtf8(uri) : QString();
}

namespace {

// One add as it was asked: what to list, where, and when.
struct Add {
    QByteArray listName;
    QByteArray uri;
    QByteArray mimeType;
    GDateTime* now = nullptr;
    Add() = default;
    Add(Add&& other) noexcept
        : listName(std::move(other.listName)), uri(std::move(other.uri)), mimeType(std::move(other.mimeType)),
          now(std::exchange(other.now, nullptr)) {}
    Add(const Add&) = delete;
    ~Add() { g_clear_pointer(&now, g_date_time_unref); }
};

thread_local int batchDepth = 0;
thread_local std::vector<Add> kept;

// Writes adds that name the same list in one read, one parse and one atomic replace of the
// file, made as each add would have made it on its own.
bool writeAdds(const QByteArray& listName, const Add* first, const Add* last)
{
    const ListFile list = readList(listName);
    if (list.state == ListFile::Unusable)
        return false;
    g_autoptr(GBookmarkFile) bookmarks = g_bookmark_file_new();
    // An empty file holds nothing to keep, so it is treated as an empty list.
    if (list.state == ListFile::Present && !list.content.isEmpty()
        && !g_bookmark_file_load_from_data(bookmarks, list.content.constData(), list.content.size(), nullptr))
        return false;

    const QByteArray exec = execLine();
    for (const Add* add = first; add != last; ++add) {
        const char* uri = add->uri.constData();
        if (!g_bookmark_file_has_item(bookmarks, uri))
            g_bookmark_file_set_added_date_time(bookmarks, uri, add->now);
        g_bookmark_file_set_mime_type(bookmarks, uri, add->mimeType.constData());
        // A count of -1 counts this use on top of the earlier ones, as an add of the
        // application does, stamped with the moment of the add instead of the write.
        g_bookmark_file_set_application_info(bookmarks, uri, appName, exec.constData(), -1, add->now, nullptr);
        g_bookmark_file_set_modified_date_time(bookmarks, uri, add->now);
        g_bookmark_file_set_visited_date_time(bookmarks, uri, add->now);
    }

    gsize length = 0;
    g_autofree gchar* data = g_bookmark_file_to_data(bookmarks, &length, nullptr);
    if (!data)
        return false;

    // Write where a link points, so that the link stays; the new list goes to a temporary file
    // that is renamed over the old one, so a crash leaves either the old list or the new one.
    QByteArray target = listName;
    if (list.state == ListFile::Present) {
        g_autofree gchar* real = realpath(listName.constData(), nullptr);
        if (!real)
            return false;
        target = real;
    } else {
        g_autofree gchar* folder = g_path_get_dirname(listName.constData());
        if (g_mkdir_with_parents(folder, 0700) != 0)
            return false;
    }
    return g_file_set_contents_full(target.constData(), data, length, G_FILE_SET_CONTENTS_CONSISTENT,
                                    int(list.mode), nullptr);
}

} // namespace

bool addRecentDocument(const QString& path)
{
    noteOutside();
    const QString uriText = recentDocumentUri(path);
    if (uriText.isEmpty())
        return false;
    Add add;
    add.listName = QFile::encodeName(recentDocumentsFile());
    add.uri = uriText.toUtf8();
    add.mimeType = mimeTypeFor(QFile::encodeName(localPathFor(path)));
    add.now = g_date_time_new_now_utc();
    if (batchDepth > 0) {
        kept.push_back(std::move(add));
        return true;
    }
    return writeAdds(add.listName, &add, &add + 1);
}

RecentDocumentsBatch::RecentDocumentsBatch() { ++batchDepth; }

RecentDocumentsBatch::~RecentDocumentsBatch()
{
    --batchDepth;
    flushRecentDocuments();
}

void flushRecentDocuments()
{
    if (kept.empty())
        return;
    std::vector<Add> adds;
    adds.swap(kept);
    // Runs of adds to the same list are written together; the list of the moment changes only
    // when the data home does.
    for (std::size_t from = 0; from < adds.size();) {
        std::size_t to = from + 1;
        while (to < adds.size() && adds[to].listName == adds[from].listName)
            ++to;
        writeAdds(adds[from].listName, adds.data() + from, adds.data() + to);
        from = to;
    }
}

} // namespace sys
