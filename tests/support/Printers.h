#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// Readable strings in test failures. Every test file sees these (the test support includes this
// header in each one): gtest's printer for QString is a template, and a file compiled without
// them would leave a byte dump in its place for the whole executable.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (const QString& s : l)
        *os << " \"" << s.toStdString() << '"';
    *os << " }";
}
