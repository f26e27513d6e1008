// Every input that ever crashed or hung a fuzz target, kept in tests/fuzz/regressions/<target>/,
// through the code it broke, with the outcome it must have: the error a user is shown, or what
// was read. A new file there needs its row here.
#include "store/Registry.h"
#include "store/StoreFile.h"
#include "tests/support/Sandbox.h"
#include "tests/support/Watchdog.h"
#include "tools/RegText.h"
#include "ui/Exception.h"
#include "ui/Graphics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

const QString kRegressions = QStringLiteral(VORN_SOURCE_DIR "/tests/fuzz/regressions");

struct Row {
    const char* target;
    const char* file;
    const char* outcome;
};

const Row kRows[] = {
    // The bit depth times a width of 0x92000100 and a height of 0x41ff6570 overflowed the size
    // check.
    {"bmp", "row-size-times-height-overflows.bmp", "Bitmap image is not valid"},
    // A damaged page made the keys and the values of an export disagree.
    {"store", "keys-and-values-disagree.db",
     "looking: the settings store's keys and values do not agree; the program: kept aside, then 1"},
    // The root key given a parent among its own subkeys: export went round for ever.
    {"store", "root-below-its-own-subkey.db", "looking: 6 keys; the program: 1"},
    // The key index lists a key as its own subkey, off the program's route: export went round
    // for ever; the program's own keys are not disturbed.
    {"store", "key-is-its-own-subkey.db", "looking: a key of the settings store lies below itself; the program: 1"},
    // The key index lists the software key as the maker key's subkey "Vorn": export went round
    // for ever, and the program's route led back up the tree.
    {"store", "route-goes-back-to-software.db",
     "looking: a key of the settings store lies below itself; the program: kept aside, then 1"},
    // A pattern brush whose bitmap says 1.6 billion colours: libwmf asked for 4.9 GB for them.
    {"wmf", "pattern-brush-asks-for-billions-of-colours.wmf", "Metafile is not valid"},
};

// A picture loaded as the games cell and the painter load one.
QString pictureOutcome(Sandbox& sandbox, const QString& kind, const QByteArray& bytes)
{
    const QString file = sandbox.writeFile(QStringLiteral("picture.") + kind, bytes);
    ui::TPicture picture;
    try {
        picture.LoadFromFile(file);
    } catch (const ui::Exception& e) {
        return e.Message();
    }
    return QStringLiteral("loaded %1 x %2").arg(picture.Width()).arg(picture.Height());
}

QString importOutcome(const QByteArray& bytes)
{
    const auto parsed = regtext::parseImport(bytes);
    if (const auto* error = std::get_if<regtext::ImportError>(&parsed))
        return QStringLiteral("line %1: %2").arg(error->line).arg(error->message);
    return QStringLiteral("%1 changes").arg(std::get<QList<store::Edit>>(parsed).size());
}

// The file as the store: what export makes of it, then what the program's first conversation
// (a read of the flag and a write) does.
QString storeOutcome(Sandbox& sandbox, const QByteArray& bytes)
{
    sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), bytes);
    QString outcome;
    {
        store::Registry looks(store::Registry::ReadOnly);
        const auto keys = looks.tree(QString());
        outcome = QStringLiteral("looking: ") + (keys ? QStringLiteral("%1 keys").arg(keys->size()) : looks.lastError());
    }
    bool keptAside = false;
    store::setRecoveryListener([&](const QString&) { keptAside = true; });
    const QString product = QStringLiteral("Software\\Tarvek Olmund\\Vorn");
    store::Registry reg;
    const bool wrote = reg.createKey(product) && reg.setValue(product, QStringLiteral("main"), store::Value::string(QStringLiteral("1")));
    const auto flag = reg.value(product, QStringLiteral("main"));
    store::setRecoveryListener({});
    outcome += QStringLiteral("; the program: ") + (keptAside ? QStringLiteral("kept aside, then ") : QString());
    return outcome + (wrote && flag ? flag->text : reg.lastError());
}

QString outcomeOf(const QString& target, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + path;
    const QByteArray bytes = f.readAll();
    Sandbox sandbox;
    if (target == QLatin1String("regimport"))
        return importOutcome(bytes);
    if (target == QLatin1String("store"))
        return storeOutcome(sandbox, bytes);
    // The picture targets are named after their kind.
    return pictureOutcome(sandbox, target, bytes);
}

TEST(FuzzRegressions, EachKeptInputGivesItsOutcomeAndEnds)
{
    const QStringList targets = QDir(kRegressions).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& target : targets) {
        for (const QString& name : QDir(kRegressions + QLatin1Char('/') + target).entryList(QDir::Files)) {
            const QString label = target + QLatin1Char('/') + name;
            SCOPED_TRACE(label.toStdString());
            const auto row = std::find_if(std::begin(kRows), std::end(kRows), [&](const Row& r) {
                return target == QLatin1String(r.target) && name == QLatin1String(r.file);
            });
            if (row == std::end(kRows)) {
                ADD_FAILURE() << "no row says what " << label.toStdString() << " must give";
                continue;
            }
            // Far beyond any load or conversation, even under the sanitizers.
            const Watchdog bound(label.toStdString(), std::chrono::seconds(30));
            EXPECT_EQ(outcomeOf(target, kRegressions + QLatin1Char('/') + label), QString::fromUtf8(row->outcome));
        }
    }
    for (const Row& row : kRows) {
        EXPECT_TRUE(QFile::exists(kRegressions + QLatin1Char('/') + QLatin1String(row.target) + QLatin1Char('/') + QLatin1String(row.file)))
            << row.target << "/" << row.file << " has a row but no file";
    }
}

} // namespace
