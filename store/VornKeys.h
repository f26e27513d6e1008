#pragma once

#include "store/RegIniFile.h"

#include <QString>

namespace store {

// The program's keys, sections and value names, written once so that a value is never saved
// under one name and read under another.
namespace names {

inline const QString softwareKey = QStringLiteral("Software");
inline const QString makerKey = QStringLiteral("Tarvek Olmund");
inline const QString productKey = QStringLiteral("Vorn");
// Paths below HKEY_CURRENT_USER, for the tools and the tests.
inline const QString makerPath = softwareKey + QLatin1Char('\\') + makerKey;
inline const QString productPath = makerPath + QLatin1Char('\\') + productKey;

// The visibility flag: section "Vorn" from the maker key, which is the product key itself.
inline const QString flagSection = productKey;
inline const QString flag = QStringLiteral("main");

// Quick-launch slot n (1 to 3), from the product key.
inline const QString slotSection = QStringLiteral("SIN");
inline QString slotPath(int n) { return QStringLiteral("b") + QString::number(n); }
inline QString slotCaption(int n) { return slotPath(n) + QStringLiteral("name"); }
inline const QString noCaption = QStringLiteral("<нет имени>");

// The games panel's stored picture for cell n, from the product key; only ever read.
inline const QString gamesSection = QStringLiteral("smain");
inline QString gamesPicture(int n) { return QStringLiteral("pathimg") + QString::number(n); }
inline QString gamesPictureSwitch(int n) { return QStringLiteral("path") + QString::number(n); }

} // namespace names

// The program's two routes into the store, opened anew by each handler and closed at its end:
// the maker key, whose section flagSection holds the visibility flag, and the product key below
// it, with the slot and games sections. Opening creates the keys on the way and never reports a
// failure.
class MakerKey : public TRegIniFile {
public:
    MakerKey() : TRegIniFile(names::softwareKey) { OpenKey(names::makerKey, true); }
};

class ProductKey : public MakerKey {
public:
    ProductKey() { OpenKey(names::productKey, true); }
};

} // namespace store
