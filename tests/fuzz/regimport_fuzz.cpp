// vorn-reg import's parser, fed as vorn-reg feeds it: read from a device a line at a time, each
// edit handed on as its line is read. Beyond not crashing, the stream must give what the parse
// of the whole file gives (the same edits, or the same error on the same line), and every value
// it reads must come back the same through the line export writes for it, since export's output
// is what import is for.
#include "tools/RegText.h"

#include <QBuffer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void disagree(const char* what, const QByteArray& text)
{
    std::fprintf(stderr, "%s:\n%s\n", what, text.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QList<store::Edit> streamed;
    const auto result = regtext::readImport(device, [&](const store::Edit& edit) { streamed.append(edit); });
    const auto whole = regtext::parseImport(bytes);
    if (const auto* error = std::get_if<regtext::ImportError>(&result)) {
        const auto* same = std::get_if<regtext::ImportError>(&whole);
        if (!same || same->line != error->line || same->message != error->message)
            disagree("the stream and the whole file disagree on the error of", bytes);
        return 0;
    }
    if (std::holds_alternative<regtext::ReadError>(result))
        disagree("a buffer failed to read", bytes);
    const auto* edits = std::get_if<QList<store::Edit>>(&whole);
    if (!edits || *edits != streamed)
        disagree("the stream and the whole file disagree on the edits of", bytes);
    for (const store::Edit& edit : streamed) {
        if (edit.kind != store::Edit::SetValue)
            continue;
        const QString text = QStringLiteral("REGEDIT4\n\n[") + regtext::rootedPath(edit.path) + QStringLiteral("]\n")
            + regtext::exportLine({edit.name, edit.value});
        const auto again = regtext::parseImport(text.toUtf8());
        const QList<store::Edit> expected = {{store::Edit::CreateKey, edit.path, {}, {}}, edit};
        const auto* back = std::get_if<QList<store::Edit>>(&again);
        if (!back || *back != expected) {
            if (const auto* error = std::get_if<regtext::ImportError>(&again))
                std::fprintf(stderr, "line %d: %s\n", error->line, error->message.toUtf8().constData());
            disagree("export and import disagree on", text.toUtf8());
        }
    }
    return 0;
}
