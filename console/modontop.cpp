#include "console/modontop.h"

#include <QWidget>
#include <algorithm>

namespace ModOnTop {

void SetFormOnTop(QWidget* window, bool topMost, std::int32_t& opacity, bool& clickThrough) {
    opacity = std::clamp<std::int32_t>(opacity, 0, 255);
    if (window == nullptr) return;

    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowTransparentForInput, clickThrough);
    flags.setFlag(Qt::WindowStaysOnTopHint, topMost);
    if (flags != window->windowFlags()) {
        // Changing the flags re-creates the native window, which hides it.
        const bool wasVisible = window->isVisible();
        window->setWindowFlags(flags);
        if (wasVisible) window->show();
    }
    window->setWindowOpacity(static_cast<double>(opacity) / 255.0);
}

}  // namespace ModOnTop
