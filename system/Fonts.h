#pragma once

#include <QString>
#include <QStringList>

namespace sys {

// The installed faces that stand in for a designed face seldom installed here, best first, each
// named so that Qt takes its cheapest installed form ("Family [foundry]" before "Family"). Empty
// for a face that has no stand-ins.
QStringList installedFacesFor(const QString& family);

} // namespace sys
