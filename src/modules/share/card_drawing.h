#pragma once
// The share card's pixel operations on 8-bit RGBA images.
#include <cstdint>

#include "platform/image/image.h"

namespace vesper::share {

using Colour = std::uint8_t[4];

// Replaces the pixels of the rectangle, clipped to the image.
void fill_rect(image::RgbaImage& target, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
               const Colour& colour);

// Source-over onto opaque black at (x, 0): the picture's colours scaled by
// its alpha, every pixel opaque. The picture must fit inside the target.
void composite_over_black(image::RgbaImage& target, const image::RgbaImage& picture, std::uint32_t x);

// Darkens the band of rows max(h - 40, 0) .. h - 1 towards black: row d of the
// band keeps 1 - a/255 of its colour, a = floor(d / 40 * 255) in single
// precision. Alpha is left alone.
void fade_band(image::RgbaImage& target, std::uint32_t picture_height);

} // namespace vesper::share
