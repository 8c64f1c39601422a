#include "console/toolkit/qteventpump.h"

#include <QCoreApplication>

namespace td {

void QtEventPump::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace td
