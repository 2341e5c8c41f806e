/*
 * Pixel routines for the share card. They write 4-byte RGBA pixels through RgbaImage::pixel and
 * step a pointer 4 bytes along each row. fill_rect clips its rectangle to the image, and fade_band
 * clips its rows to the target's height. composite_over_black relies on the caller to make the
 * picture fit.
 */
#include "modules/share/card_drawing.h"

#include <algorithm>
#include <cstring>

namespace vesper::share {

namespace {

std::uint8_t clamp_to_byte(float v)
{
    // Cut toward zero after clamping, as a float-to-integer cast does.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

} // namespace

void fill_rect(image::RgbaImage& target, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
               const Colour& colour)
{
    const std::int64_t x0 = std::max<std::int64_t>(x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0);
    // Bounds are computed in 64 bits. For example, x = -10 and width 30 on a 100-wide image fill
    // columns 0 to 19.
    const std::int64_t x1 = std::min<std::int64_t>(x + width, target.width);
    const std::int64_t y1 = std::min<std::int64_t>(y + height, target.height);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (std::int64_t row = y0; row < y1; ++row) {
        std::uint8_t* p = target.pixel(static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(row));
        for (std::int64_t col = x0; col < x1; ++col, p += 4)
            std::memcpy(p, colour, 4);
    }
}

void composite_over_black(image::RgbaImage& target, const image::RgbaImage& picture, std::uint32_t x)
{
    for (std::uint32_t row = 0; row < picture.height; ++row) {
        const std::uint8_t* src = picture.pixel(0, row);
        std::uint8_t* dst = target.pixel(x, row);
        for (std::uint32_t col = 0; col < picture.width; ++col, src += 4, dst += 4) {
            const unsigned a = src[3];
            // An opaque pixel is copied as it is. Otherwise each colour is scaled by alpha: red
            // 200 at alpha 128 gives 25600 / 255 = 100, and the result is made opaque.
            if (a == 255) {
                std::memcpy(dst, src, 4);
                continue;
            }
            dst[0] = static_cast<std::uint8_t>(src[0] * a / 255);
            dst[1] = static_cast<std::uint8_t>(src[1] * a / 255);
            dst[2] = static_cast<std::uint8_t>(src[2] * a / 255);
            dst[3] = 255;
        }
    }
}

void fade_band(image::RgbaImage& target, std::uint32_t picture_height)
{
    constexpr std::uint32_t kBand = 40;
    // A picture shorter than 40 rows starts the band at row 0.
    const std::uint32_t start = picture_height >= kBand ? picture_height - kBand : 0;
    const std::uint32_t end = std::min(picture_height, target.height);
    for (std::uint32_t y = start; y < end; ++y) {
        const float d = static_cast<float>(y - start);
        // Row d = 20 of the band gives 127.5, cut to 127, so f ≈ 0.502 and a value of 200 becomes
        // 100.
        const float a = static_cast<float>(static_cast<int>(std::clamp(d / 40.0f * 255.0f, 0.0f, 255.0f)));
        const float f = 1.0f - a / 255.0f;
        // The table holds 256 products per row, so each pixel needs only lookups instead of float
        // multiplies.
        std::uint8_t lut[256];
        for (int v = 0; v < 256; ++v)
            lut[v] = clamp_to_byte(static_cast<float>(v) * f);
        std::uint8_t* p = target.pixel(0, y);
        for (std::uint32_t col = 0; col < target.width; ++col, p += 4) {
            p[0] = lut[p[0]];
            p[1] = lut[p[1]];
            p[2] = lut[p[2]];
        }
    }
}

} // namespace vesper::share
