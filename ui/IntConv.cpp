/*
 * Converts between text and signed 32-bit integers. TryStrToInt parses in one pass and reports
 * failure by its result, leaving value untouched; StrToInt turns that failure into an exception
 * quoting the text.
 */
#include "ui/IntConv.h"

#include "ui/Exception.h"

#include <cstdint>

namespace ui {

bool TryStrToInt(const QString& text, int& value)
{
    const int n = text.size();
    int i = 0;
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // Catches text without digits, such as an empty one, "-" or "$".
    if (i == n)
        return false;

    std::uint64_t magnitude = 0;
    int digits = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + d;
        ++digits;
        // Checked after each digit, so the 64-bit magnitude cannot overflow. 2147483648 passes
        // here because it is valid after a minus sign. Leading zeros count towards the eight
        // hexadecimal digits.
        if (hex ? digits > 8 : magnitude > 2147483648ULL)
            return false;
    }
    if (hex) {
        // Eight hexadecimal digits fill the 32 bits: $FFFFFFFF is -1.
        std::uint32_t bits = std::uint32_t(magnitude);
        // Unsigned negation wraps, so "-$1" gives 0xFFFFFFFF and thus -1.
        if (negative)
            bits = 0u - bits;
        value = std::int32_t(bits);
        return true;
    }
    if (!negative && magnitude > 2147483647ULL)
        return false;
    // Negated in 64 bits, because 2147483648 does not fit an int while -2147483648 does.
    value = negative ? int(-std::int64_t(magnitude)) : int(magnitude);
    return true;
}

int StrToInt(const QString& text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

QString IntToStr(int value) { return QString::number(value); }

} // namespace ui
