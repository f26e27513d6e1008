#pragma once

#include <QString>

namespace ui {

// Signed 32-bit: leading blanks, an optional sign, then decimal digits or up to eight hexadecimal
// digits after "$", "x", "X", "0x" or "0X". Anything else raises EConvertError.
int StrToInt(const QString& text);
bool TryStrToInt(const QString& text, int& value);
QString IntToStr(int value);

} // namespace ui
