#include "system/SessionBus.h"

#include <QSysInfo>
#include <gtest/gtest.h>

namespace {

// A copy on a display is asked to show its panel by a start on the same display, however the
// start's DISPLAY spells it.
TEST(DisplayKey, EverySpellingOfOneDisplayIsTheSame)
{
    const QString host = QSysInfo::machineHostName();
    const struct {
        QString spelled;
        QString key;
    } cases[] = {
        {QStringLiteral(":1"), QStringLiteral(":1")},
        {QStringLiteral(":1.0"), QStringLiteral(":1")},
        {QStringLiteral("unix:1"), QStringLiteral(":1")},
        {QStringLiteral("unix:1.2"), QStringLiteral(":1")},
        {QStringLiteral("unix/:1"), QStringLiteral(":1")},
        {QStringLiteral("localhost:1"), QStringLiteral(":1")},
        {QStringLiteral("tcp/localhost:1"), QStringLiteral(":1")},
        {QStringLiteral("127.0.0.1:1.0"), QStringLiteral(":1")},
        {host + QStringLiteral(":1"), QStringLiteral(":1")},
        {QStringLiteral(":01"), QStringLiteral(":1")},
        // Other displays, and other hosts' displays, stay apart.
        {QStringLiteral(":10"), QStringLiteral(":10")},
        {QStringLiteral("far.example.org:1"), QStringLiteral("far.example.org:1")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::displayKey(c.spelled), c.key) << c.spelled.toStdString();
}

} // namespace
