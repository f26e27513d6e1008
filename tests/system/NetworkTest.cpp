#include "system/Network.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Started with VORN_OFFLINE_PROBE set, this test program only prints the answer and leaves,
// before the test runner starts: that is how the answer is taken inside a network namespace.
[[maybe_unused]] const bool probeMode = [] {
    if (!std::getenv("VORN_OFFLINE_PROBE"))
        return false;
    std::fputs(sys::isOffline() ? "offline\n" : "online\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
}();

struct Answer {
    bool finished = false;
    QByteArray output;
    QByteArray errors;
};

Answer runProbe(const QString& program, QStringList arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORN_OFFLINE_PROBE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Answer a;
    a.finished = p.waitForFinished(20000);
    if (!a.finished)
        p.kill();
    a.output = p.readAllStandardOutput().trimmed();
    a.errors = p.readAllStandardError();
    return a;
}

bool hasDefaultIpv4Route()
{
    QFile routes(QStringLiteral("/proc/net/route"));
    if (!routes.open(QIODevice::ReadOnly))
        return false;
    routes.readLine();
    while (!routes.atEnd()) {
        const QList<QByteArray> f = routes.readLine().simplified().split(' ');
        // Destination 0.0.0.0 with the route up.
        if (f.size() > 3 && f[1] == "00000000" && (f[3].toUInt(nullptr, 16) & 0x1))
            return true;
    }
    return false;
}

TEST(Network, AnswersAtOnce)
{
    const bool offline = sys::isOffline();
    EXPECT_EQ(sys::isOffline(), offline);
    if (hasDefaultIpv4Route()) {
        EXPECT_FALSE(offline) << "this machine has a default route";
    }

    const Answer a = runProbe(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(a.finished) << "the query did not answer";
    EXPECT_EQ(a.output, offline ? "offline" : "online") << a.errors.constData();
}

TEST(Network, OfflineInANamespaceWithLoopbackOnly)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare (util-linux) is not installed";
    QProcess check;
    check.start(unshare, {QStringLiteral("-n"), QStringLiteral("true")});
    if (!check.waitForFinished(20000) || check.exitCode() != 0)
        GTEST_SKIP() << "cannot make a network namespace here (needs root or user namespaces): "
                     << check.readAllStandardError().trimmed().constData();

    // A fresh namespace has only a loopback interface, down; bring it up where iproute2 is
    // there, so that the one network is a working loopback.
    QStringList arguments{QStringLiteral("-n")};
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (!ip.isEmpty())
        arguments << QStringLiteral("/bin/sh") << QStringLiteral("-c") << QStringLiteral("\"$0\" link set lo up && exec \"$1\"") << ip;
    arguments << QCoreApplication::applicationFilePath();
    const Answer a = runProbe(unshare, arguments);
    ASSERT_TRUE(a.finished) << "the query did not answer";
    EXPECT_EQ(a.output, "offline") << a.errors.constData();
}

} // namespace
