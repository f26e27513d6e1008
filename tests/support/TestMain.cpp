#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Timers run in check mode: a tick that a sleeping timer would have missed is reported, and
    // the whole-program fixture fails the test. VORN_TIMER_SLEEP set by hand takes precedence.
    setenv("VORN_TIMER_SLEEP", "check", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
