#pragma once

#include <QString>

namespace sys {

// The system's text for an error number, as the platform's file errors quote it: the C
// library's message in the user's language, without trailing full stops and blanks. Qt's own
// error strings are never used for this, since Qt's translations would replace them.
QString systemErrorText(int errorNumber);

} // namespace sys
