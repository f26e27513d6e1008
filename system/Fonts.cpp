#include "system/Fonts.h"

#include <QHash>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace sys {

namespace {

// Designed faces seldom installed here, with the installed faces of their kind that stand in for
// them, best first. "Prestige Elite Std" is a typewriter face: Nimbus Mono PS (fonts-urw-base35)
// is one too, with Cyrillic.
QStringList standIns(const QString& family)
{
    if (family.compare(QLatin1String("Prestige Elite Std"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Nimbus Mono PS"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")};
    return {};
}

// The foundry of a family's faces that are not Type 1, where the family is also installed as
// Type 1 (Debian's URW faces come as both, and Qt may take either): FreeType decodes a Type 1
// face into memory whole, some 150 KiB each, while it reads an OpenType or TrueType face from the
// mapped file. Empty where there is no such choice.
QString foundryBesideType1(const QString& family)
{
    const QByteArray name = family.toUtf8();
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
        FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, name.constData(), nullptr), FcPatternDestroy);
    const std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FOUNDRY, FC_FONTFORMAT, nullptr), FcObjectSetDestroy);
    if (!pattern || !objects)
        return {};
    const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> faces(
        FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
    if (!faces)
        return {};
    bool type1 = false;
    QString other;
    for (int i = 0; i < faces->nfont; ++i) {
        FcChar8* format = nullptr;
        FcChar8* foundry = nullptr;
        if (FcPatternGetString(faces->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch
            || FcPatternGetString(faces->fonts[i], FC_FOUNDRY, 0, &foundry) != FcResultMatch)
            continue;
        if (qstrcmp(reinterpret_cast<const char*>(format), "Type 1") == 0)
            type1 = true;
        else if (other.isEmpty())
            other = QString::fromUtf8(reinterpret_cast<const char*>(foundry));
    }
    return type1 ? other : QString();
}

} // namespace

QStringList installedFacesFor(const QString& family)
{
    static QHash<QString, QStringList> known;  // the installed fonts do not change during a run
    const auto found = known.constFind(family);
    if (found != known.cend())
        return *found;
    QStringList& faces = known[family];
    // Each stand-in with its cheaper foundry first where it has one (Qt takes "Family [foundry]"
    // as that foundry's faces of the family).
    for (const QString& standIn : standIns(family)) {
        const QString foundry = foundryBesideType1(standIn);
        if (!foundry.isEmpty())
            faces << QStringLiteral("%1 [%2]").arg(standIn, foundry);
        faces << standIn;
    }
    return faces;
}

} // namespace sys
