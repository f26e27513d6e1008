#include "store/RegIniFile.h"
#include "store/Registry.h"
#include "store/VornKeys.h"
#include "tests/support/Sandbox.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>

using store::Registry;
using store::Value;

namespace {

namespace names = store::names;

// Several running copies write the same file at once, some of them making the same keys at the
// same moment; every write must arrive and none may fail on a locked file.
TEST(ConcurrencyTest, RunningCopiesWritingAtOnceLoseNothing)
{
    Sandbox sandbox;
    constexpr int kCopies = 8;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> copies;
        for (int copy = 0; copy < kCopies; ++copy) {
            // Each round also makes a new key that all copies race to create.
            const QString key = QStringLiteral("HKCU\\Software\\Race\\Round %1").arg(round);
            copies.emplace_back(startVornReg({QStringLiteral("add"), key, QStringLiteral("/v"), QStringLiteral("copy %1").arg(copy),
                                              QStringLiteral("/d"), QStringLiteral("%1/%2").arg(round).arg(copy), QStringLiteral("/f")}));
        }
        // The program's own handle reads while the copies write.
        store::TRegIniFile reg(names::softwareKey);
        EXPECT_EQ(reg.ReadString(QStringLiteral("Race\\Round 0"), QStringLiteral("copy 0"), QStringLiteral("0/0")), QStringLiteral("0/0"));
        for (auto& p : copies) {
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            EXPECT_TRUE(p->readAllStandardError().isEmpty());
        }
    }
    Registry registry;
    const auto race = registry.list(QStringLiteral("Software\\Race"));
    ASSERT_TRUE(race);
    EXPECT_EQ(race->subkeys.size(), kRounds) << "a key made by several copies at once exists once";
    for (int round = 0; round < kRounds; ++round) {
        const QString key = QStringLiteral("Software\\Race\\Round %1").arg(round);
        for (int copy = 0; copy < kCopies; ++copy)
            EXPECT_EQ(registry.value(key, QStringLiteral("copy %1").arg(copy)), Value::string(QStringLiteral("%1/%2").arg(round).arg(copy)));
    }
}

// Writers killed at any moment of their write leave a store that opens without damage and
// keeps everything committed before.
TEST(ConcurrencyTest, KilledWritersLoseNothingWrittenBefore)
{
    Sandbox sandbox;
    QStringList kept;
    store::setRecoveryListener([&](const QString& path) { kept << path; });
    {
        Registry registry;
        registry.createKey(QStringLiteral("Software\\Kill"));
        for (int i = 0; i < 20; ++i)
            registry.setValue(QStringLiteral("Software\\Kill"), QStringLiteral("before %1").arg(i), Value::string(QString::number(i)));
    }
    QStringList finished;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("victim %1").arg(i);
        std::unique_ptr<QProcess> p(startVornReg({QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Kill\\Sub %1").arg(i),
                                                  QStringLiteral("/v"), name, QStringLiteral("/d"), QStringLiteral("x"), QStringLiteral("/f")}));
        ASSERT_TRUE(p->waitForStarted());
        // Spread the kills over the start-up, the key creation and the value write.
        QThread::usleep(500 * i);
        p->kill();
        p->waitForFinished();
        if (p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0)
            finished << QStringLiteral("Software\\Kill\\Sub %1").arg(i);
    }
    Registry registry;
    ASSERT_TRUE(registry.isOpen());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(registry.value(QStringLiteral("Software\\Kill"), QStringLiteral("before %1").arg(i)), Value::string(QString::number(i)));
    for (const QString& key : finished)
        EXPECT_TRUE(registry.list(key).has_value()) << key.toStdString();
    EXPECT_TRUE(registry.setValue(QStringLiteral("Software\\Kill"), QStringLiteral("after"), Value::dword(1)));
    EXPECT_TRUE(kept.isEmpty()) << "killing a writer must not damage the file";
    store::setRecoveryListener({});
}

} // namespace
