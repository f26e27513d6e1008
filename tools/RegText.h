#pragma once

// The store's names as vorn-reg reads and writes them: the registry's limits, the escapes that
// keep every name on its own line and away from the terminal, and the REGEDIT4 text of export
// and import.

#include "store/Registry.h"

#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace regtext {

// The registry's own limits, in UTF-16 code units as the registry counts them.
inline constexpr qsizetype kMaxKeyName = 255;
inline constexpr qsizetype kMaxValueName = 16383;
inline constexpr qsizetype kMaxKeyDepth = 512;

// Strict UTF-8: nullopt for any invalid sequence, so that two different byte strings never
// turn into the same name.
std::optional<QString> decodeUtf8(QByteArrayView bytes);

// C0, DEL and C1: the characters that can end a line or drive a terminal.
bool isControl(QChar c);

// Why a key path (its names, as split by the store) or a value name cannot be written; empty
// when it can. Names read from a file may hold control characters, since the file had to
// write them escaped; names from the command line may not.
enum class Controls { Refused, Allowed };
QString keyPathProblem(const QStringList& names, Controls controls);
QString valueNameProblem(const QString& name, Controls controls);

// For the terminal: control characters as \xXX, everything else as it is.
QString shown(const QString& text);
// A key path for export and query: control characters and '%' as %XX ('\' separates the
// names, so it cannot escape), and its inverse, which refuses a '%' without two hex digits.
QString keyText(const QString& path);
std::optional<QString> keyFromText(const QString& text);
// A quoted REGEDIT4 string: \\, \" and \xXX for control characters.
QString quoted(const QString& text);

// "HKCU\path" or "HKEY_CURRENT_USER\path" to the path below the root; nullopt for another root.
std::optional<QString> pathBelowRoot(const QString& text);
QString rootedPath(const QString& path); // "HKEY_CURRENT_USER" + "\path", with keyText

// One "name"=data line of an export, with its line break.
QString exportLine(const store::NamedValue& value);

// What an import file asks for, in the file's order.
using store::Edit;

struct ImportError {
    int line; // 1-based
    QString message;
};

// Reads an import file a line at a time, each line giving at most one edit, so that a file is
// never held whole.
class ImportParser {
public:
    // The next line, without its line break. An error ends the import.
    std::variant<std::monostate, Edit, ImportError> line(QByteArrayView bytes);
    // After the last line: the error of a file that never began with REGEDIT4.
    std::optional<ImportError> end() const;

private:
    std::optional<QString> m_currentKey;
    bool m_seenHeader = false;
    int m_lineNumber = 0;
};

// A whole file through the parser.
std::variant<QList<Edit>, ImportError> parseImport(QByteArrayView file);

// A file read from where it is a line at a time, each edit handed to put as its line is read:
// nothing on success, the file's first error, or the device's error text when reading failed.
struct ReadError {
    QString message;
};
std::variant<std::monostate, ImportError, ReadError> readImport(QIODevice& file,
                                                                  const std::function<void(const Edit&)>& put);

} // namespace regtext
