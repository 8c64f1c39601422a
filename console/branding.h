// The maker's name and web address, shared by the main window's caption and
// the splash screen's link.
#pragma once

// Opened by the splash screen's link; its host, in capitals, stands in the
// main window's caption.
inline constexpr char kMakerWebAddress[] = "http://www.thermodesk.example";

// Version shown in the main window's caption.
inline constexpr char kCaptionVersion[] = "V1.1";
