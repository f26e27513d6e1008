#pragma once

#include "store/RegIniFile.h"

namespace store {

// The program's two routes into the store, opened anew by each handler and closed at its end:
// the maker key "Software\Tarvek Olmund", whose section "Vorn" holds the visibility flag, and
// the product key "Vorn" below it, with the sections "SIN" and "smain". Opening creates the
// keys on the way and never reports a failure.
class MakerKey : public TRegIniFile {
public:
    MakerKey() : TRegIniFile(QStringLiteral("Software")) { OpenKey(QStringLiteral("Tarvek Olmund"), true); }
};

class ProductKey : public MakerKey {
public:
    ProductKey() { OpenKey(QStringLiteral("Vorn"), true); }
};

} // namespace store
