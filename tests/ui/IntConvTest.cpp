/*
 * Checks text-to-integer conversion with two tables, one of texts paired with the value they give
 * and one of texts that must raise EConvertError, then the way back with a few fixed numbers. The
 * tables mark the edges: leading spaces pass and trailing ones fail, and decimals stop at the
 * signed 32-bit limits while eight hex digits wrap, so "$FFFFFFFF" gives -1.
 */
#include "ui/Exception.h"
#include "ui/IntConv.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

struct Good {
    const char* text;
    int value;
};

class IntConvGood : public ::testing::TestWithParam<Good> {};

TEST_P(IntConvGood, Converts)
{
    EXPECT_EQ(StrToInt(QString::fromUtf8(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Table, IntConvGood,
                         ::testing::Values(Good{"300", 300}, Good{" 300", 300}, Good{"+300", 300}, Good{"$12C", 300},
                                           Good{"0x12c", 300}, Good{"x12C", 300}, Good{"X12c", 300}, Good{"0X12C", 300},
                                           Good{"-5", -5}, Good{"-$A", -10}, Good{"$FFFFFFFF", -1},
                                           Good{"$7FFFFFFF", 2147483647}, Good{"2147483647", 2147483647},
                                           Good{"-2147483648", -2147483648}, Good{"0", 0}, Good{"   -0", 0},
                                           Good{"007", 7}));

class IntConvBad : public ::testing::TestWithParam<const char*> {};

TEST_P(IntConvBad, RaisesTheConversionErrorWithTheText)
{
    const QString text = QString::fromUtf8(GetParam());
    try {
        StrToInt(text);
        // FAIL() returns from the test body instead of throwing, so the catch below cannot hide
        // it.
        FAIL() << "no error for '" << GetParam() << "'";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, IntConvBad,
                         ::testing::Values("", " ", "1 2", "300 ", "2147483648", "-2147483649", "$100000000", "$",
                                           "0x", "12a", "--1", "+-1", "1e3", "\t1", "١٢", "$-1", "x", "0x 1"));

TEST(IntConv, IntToStrIsPlainDecimal)
{
    EXPECT_EQ(IntToStr(0), QStringLiteral("0"));
    EXPECT_EQ(IntToStr(-108), QStringLiteral("-108"));
    // Written as a subtraction to stay in int: the literal 2147483648 does not fit a 32-bit int.
    EXPECT_EQ(IntToStr(-2147483647 - 1), QStringLiteral("-2147483648"));
}

} // namespace
