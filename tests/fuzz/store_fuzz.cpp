// The store's reading of a damaged file: whatever the file holds, a conversation of the tools
// that only looks (query, export) and one of the program that reads and writes end with a value,
// an error or the file kept aside, never a crash or a hang.
#include "FuzzFolder.h"
#include "store/Registry.h"
#include "store/StoreFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

QString folder;

void writeStore(const uint8_t* data, size_t size)
{
    // A damaged file is kept aside beside the store: start each input in an empty folder.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile out(folder + QStringLiteral("/registry.db"));
    if (!out.open(QIODevice::WriteOnly))
        std::abort();
    out.write(reinterpret_cast<const char*>(data), qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = fuzzing::scratchFolder() + QStringLiteral("/vorn");
    qputenv("VORN_REGISTRY", QFile::encodeName(folder + QStringLiteral("/registry.db")));
    store::setRecoveryListener([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString product = QStringLiteral("Software\\Tarvek Olmund\\Vorn");
    writeStore(data, size);
    {
        store::Registry looks(store::Registry::ReadOnly);
        looks.value(product, QStringLiteral("main"));
        looks.tree(QString());
        looks.list(product);
    }
    {
        store::Registry reg;
        reg.value(product, QStringLiteral("main"));
        reg.createKey(product + QStringLiteral("\\SIN"));
        reg.setValue(product, QStringLiteral("main"), store::Value::string(QStringLiteral("1")));
        reg.tree(QString());
        reg.deleteKey(product + QStringLiteral("\\SIN"));
    }
    return 0;
}
