// vorn-reg import's parser. Beyond not crashing, every value it reads must come back the same
// through the line export writes for it, since export's output is what import is for.
#include "tools/RegText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parsed = regtext::parseImport(QByteArrayView(data, qsizetype(size)));
    const auto* edits = std::get_if<QList<store::Edit>>(&parsed);
    if (!edits)
        return 0;
    for (const store::Edit& edit : *edits) {
        if (edit.kind != store::Edit::SetValue)
            continue;
        const QString text = QStringLiteral("REGEDIT4\n\n[") + regtext::rootedPath(edit.path) + QStringLiteral("]\n")
            + regtext::exportLine({edit.name, edit.value});
        const auto again = regtext::parseImport(text.toUtf8());
        const QList<store::Edit> expected = {{store::Edit::CreateKey, edit.path, {}, {}}, edit};
        const auto* back = std::get_if<QList<store::Edit>>(&again);
        if (!back || *back != expected) {
            std::fprintf(stderr, "export and import disagree on:\n%s\n", text.toUtf8().constData());
            if (const auto* error = std::get_if<regtext::ImportError>(&again))
                std::fprintf(stderr, "line %d: %s\n", error->line, error->message.toUtf8().constData());
            std::abort();
        }
    }
    return 0;
}
