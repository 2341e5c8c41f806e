#pragma once
// QR codes of the share card: encoding at level M and the 120 x 120 image.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/image/image.h"

namespace vesper::share {

struct QrMatrix {
    std::uint32_t modules = 0;       // per side
    std::vector<std::uint8_t> dark;  // modules * modules, row by row, 1 = dark
    int version = 0;
};

// The smallest version at level M that holds the bytes, segment modes chosen
// by the encoder. The error is the encoder's text, such as "data too long".
Expected<QrMatrix, std::string> encode_qr(std::string_view payload);

// Draws the code, rendered at 8 x 8 px per module without quiet zone, scaled
// to side x side by nearest-neighbour sampling, opaque, at (x, y).
void draw_qr(image::RgbaImage& target, const QrMatrix& qr, std::uint32_t x, std::uint32_t y, std::uint32_t side);

} // namespace vesper::share
