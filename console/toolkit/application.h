// The program as the desktop knows it.
#pragma once

namespace td {

// Names the program's organisation and puts the Song font in place. It sets
// no application display name: on X11 Qt appends one that was set to every
// window's title (" — name"), and each window's title is its caption alone.
void SetUpApplication();

}  // namespace td
