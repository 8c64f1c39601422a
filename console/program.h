// The program from its first window to its end.
//
// Start-up as the operator sees it: the splash screen first; at its 15th
// tick it creates and shows the main window (whose loading runs inside that
// tick), at its 20th it closes. A click on the splash before the main window
// is up ends the program. SIGINT, SIGTERM and SIGHUP close the windows the
// ordinary way, so an open port is closed and put back before the end.
#pragma once

#include "platform/sio.h"

namespace td {

// Sets the application up, runs the splash and the main window on sio, and
// returns the event loop's result once no window is left. Needs the
// QApplication; sio must outlive the call.
int RunProgram(SioLibrary& sio);

}  // namespace td
