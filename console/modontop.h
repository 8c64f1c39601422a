// Window stacking and transparency.
#pragma once

#include <cstdint>

class QWidget;

namespace ModOnTop {

// Makes `window` stay above other windows (topMost) or not, sets its opacity
// (0 = invisible .. 255 = opaque; the value is clamped and written back) and
// lets mouse input pass through it (clickThrough) or not. Refusals of the
// window system are not reported.
void SetFormOnTop(QWidget* window, bool topMost, std::int32_t& opacity, bool& clickThrough);

}  // namespace ModOnTop
