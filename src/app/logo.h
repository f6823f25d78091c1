#pragma once

#include "art/bitmap32.h"

#include <QIcon>

#include <cstdint>

namespace bv::app {

// The logo of the building view: brown artwork on a pure white ground,
// 500 x 102 pixels, every pixel opaque.
inline constexpr std::int32_t kLogoWidth = 500;
inline constexpr std::int32_t kLogoHeight = 102;

// How strongly the logo covers the picture (of 255).
inline constexpr int kLogoMasterAlpha = 56;

// The logo picture, drawn by the program itself.
bv::Bitmap32 BrisvaleLogo();

// The window icon: the emblem of the logo.
QIcon BrisvaleIcon();

} // namespace bv::app
