// The program's pictures, painted in code: the splash background and the icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace Artwork {

inline constexpr int kSplashPictureWidth = 800;
inline constexpr int kSplashPictureHeight = 641;

QPixmap SplashPicture();
QIcon ProgramIcon();

}  // namespace Artwork
