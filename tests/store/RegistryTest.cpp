#include "store/Registry.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using store::Registry;
using store::Value;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    Sandbox sandbox;
};

TEST_F(RegistryTest, FileNameFollowsTheEnvironmentAtEachOpen)
{
    struct Row {
        const char* label;
        QString registry, xdgConfig;
        QString expected;
    };
    const Row rows[] = {
        {"explicit file", sandbox.path(QStringLiteral("elsewhere/r.db")), sandbox.path(QStringLiteral("config")), sandbox.path(QStringLiteral("elsewhere/r.db"))},
        {"xdg config", {}, sandbox.path(QStringLiteral("xdg")), sandbox.path(QStringLiteral("xdg/vorn/registry.db"))},
        {"home when xdg unset", {}, {}, sandbox.path(QStringLiteral("home/.config/vorn/registry.db"))},
        {"relative xdg is ignored", {}, QStringLiteral("relative/dir"), sandbox.path(QStringLiteral("home/.config/vorn/registry.db"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        sandbox.setEnv("VORN_REGISTRY", row.registry);
        sandbox.setEnv("XDG_CONFIG_HOME", row.xdgConfig);
        EXPECT_EQ(store::storeFileName(), row.expected);
        Registry registry;
        ASSERT_TRUE(registry.isOpen()) << registry.lastError().toStdString();
        EXPECT_EQ(registry.fileName(), row.expected);
        EXPECT_TRUE(QFile::exists(row.expected)) << "the folder is made when missing";
    }
}

TEST_F(RegistryTest, ValuesOfEveryTypeComeBackAsStored)
{
    const Value values[] = {
        Value::string(QStringLiteral("Привет, \"мир\" \\ C:\\x")),
        Value::string(QString()),
        Value::string(QStringLiteral("%PATH%;x"), store::REG_EXPAND_SZ),
        Value::dword(0),
        Value::dword(0xffffffffu),
        Value::binary(QByteArray("\x00\xff\x00", 3)),
        Value::binary(QByteArray()),
    };
    Registry registry;
    ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\T")));
    for (const Value& v : values) {
        ASSERT_TRUE(registry.setValue(QStringLiteral("Software\\T"), QStringLiteral("v"), v));
        EXPECT_EQ(Registry().value(QStringLiteral("Software\\T"), QStringLiteral("v")), v);
    }
}

TEST_F(RegistryTest, TreeOperations)
{
    Registry registry;
    EXPECT_FALSE(registry.setValue(QStringLiteral("Software\\Missing"), QStringLiteral("v"), Value::dword(1)))
        << "setting a value never creates its key";
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\Missing")));

    ASSERT_TRUE(registry.createKey(QStringLiteral("\\Software\\\\A\\B\\C\\")));
    ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\a\\b2")));
    ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\Sibling")));
    for (const char* key : {"Software\\A", "Software\\A\\B", "Software\\A\\B\\C"})
        registry.setValue(QString::fromLatin1(key), QStringLiteral("v"), Value::string(QString::fromLatin1(key)));
    registry.setValue(QStringLiteral("Software\\A"), QStringLiteral("z"), Value::dword(2));
    registry.setValue(QStringLiteral("Software\\A"), QStringLiteral("y"), Value::dword(3));

    const auto listing = registry.list(QStringLiteral("software\\a"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->path, QStringLiteral("Software\\A"));
    EXPECT_EQ(listing->subkeys, (QStringList{QStringLiteral("B"), QStringLiteral("b2")}));
    ASSERT_EQ(listing->values.size(), 3);
    EXPECT_EQ(listing->values[1].name, QStringLiteral("z")) << "values keep the order they were first written in";

    EXPECT_TRUE(registry.deleteValue(QStringLiteral("Software\\A"), QStringLiteral("Z")));
    EXPECT_FALSE(registry.deleteValue(QStringLiteral("Software\\A"), QStringLiteral("Z")));
    EXPECT_FALSE(registry.value(QStringLiteral("Software\\A"), QStringLiteral("z")));

    EXPECT_TRUE(registry.deleteKey(QStringLiteral("SOFTWARE\\A")));
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\A")));
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\A\\B\\C")));
    EXPECT_TRUE(registry.keyExists(QStringLiteral("Software\\Sibling")));
    EXPECT_FALSE(registry.deleteKey(QStringLiteral("Software\\A")));
    EXPECT_FALSE(registry.deleteKey(QString())) << "the root stays";

    // A key made again after its deletion starts empty.
    registry.createKey(QStringLiteral("Software\\A\\B"));
    EXPECT_TRUE(registry.list(QStringLiteral("Software\\A\\B"))->values.isEmpty());
}

TEST_F(RegistryTest, HostileNamesAreStoredAsText)
{
    const QString name = QStringLiteral("x'); DROP TABLE keys; --");
    Registry registry;
    ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\") + name));
    ASSERT_TRUE(registry.setValue(QStringLiteral("Software\\") + name, name, Value::string(name)));
    EXPECT_EQ(Registry().value(QStringLiteral("Software\\") + name, name), Value::string(name));
}

} // namespace
