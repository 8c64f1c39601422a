// COM port number -> device path.
//
// When THERMODESK_PORTS names a directory, COM n is the link (or device)
// "COMn" in it and nothing else. Otherwise the per-user directory
// ~/.config/thermodesk/ports/COMn (honouring XDG_CONFIG_HOME) comes first,
// then the conventional names: COM1-32 = /dev/ttyS0-31, COM33-64 =
// /dev/ttyUSB0-31, COM65-96 = /dev/ttyACM0-31.
#pragma once

#include <string>

namespace td {

// The device path for COM n, or the empty text when n has none.
std::string ResolveComPort(int n);

}  // namespace td
