// The port retry's two port steps. Both return at once: they neither close
// nor open a port, show nothing and change none of their arguments, so the
// retry only logs its lines.
#pragma once

#include <QString>
#include <cstdint>

namespace Module1 {

// portEntry: the chosen port entry ("COM3"), empty when none is chosen.
void ClosePortWithMessage(const QString& portEntry);
void OpenPortWithMessage(const QString& portEntry, std::int32_t rate);

}  // namespace Module1
