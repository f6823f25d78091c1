#pragma once

#include "art/bitmap32.h"

#include <string>

namespace bv {

// Writes the bitmap to a file. A name ending in ".png" (any letter case) gets
// a PNG with alpha; a bitmap without pixels is written there as a single fully
// transparent pixel, since a PNG cannot be 0 pixels wide or high. Any other
// name gets the raw form: int32 width, int32 height, then width x height
// 32-bit ARGB pixels row by row, all little-endian (a 0 x 0 bitmap is just the
// two zeros). The file is replaced through FileReplacement: throws FileError
// with a Czech message when it cannot be written, and then an older file of
// that name keeps its bytes and no temporary stays behind.
void WriteImageFile(const std::string& path, const Bitmap32& bitmap);

// The bytes of the PNG that WriteImageFile writes for a ".png" name. Throws
// FileError when the bitmap's size does not match its pixels or libpng
// refuses it, and std::bad_alloc when memory runs out.
std::string EncodePng(const Bitmap32& bitmap);

} // namespace bv
