// The console's fonts: every caption asks for "宋体", which stands for an
// installed Song-style CJK font.
#pragma once

#include <QFont>
#include <QString>

namespace td {

inline constexpr char kSongFamily[] = "宋体";

// Maps "宋体" to "AR PL UMing CN" when installed, else to the first
// installed family that writes Simplified Chinese. Runs once; later calls
// return the family chosen the first time (empty when none was found).
QString InstallSongFont();

// "宋体" at the given size in points.
QFont SongFont(double pointSize, bool bold = false);

}  // namespace td
