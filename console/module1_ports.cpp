#include "console/module1_ports.h"

namespace Module1 {

void ClosePortWithMessage(const QString& portEntry) { (void)portEntry; }

void OpenPortWithMessage(const QString& portEntry, std::int32_t rate) {
    (void)portEntry;
    (void)rate;
}

}  // namespace Module1
