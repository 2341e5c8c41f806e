#pragma once
// Pictures in memory: decoding by the data's signature into 8-bit RGBA, and
// PNG encoding.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vesper::image {

// 8 bits per channel, rows top to bottom, width * height * 4 bytes.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    RgbaImage() = default;
    // Filled with the colour.
    RgbaImage(std::uint32_t w, std::uint32_t h, const std::uint8_t (&rgba)[4]);

    std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const
    {
        return pixels.data() + (std::size_t(y) * width + x) * 4;
    }
};

// Decoded images may take at most this much memory; larger ones are refused
// from their header, before any pixel is decoded.
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull * 1024 * 1024;

enum class Format { Png, Jpeg, WebP, Gif };

// "The image format could not be determined" when the leading bytes match no
// known signature.
Expected<Format, std::string> detect_format(std::string_view bytes);

// Decodes PNG, JPEG, WebP or GIF (its first frame), told apart by signature.
// The error is the decoder's text.
Expected<RgbaImage, std::string> decode(std::string_view bytes);

// Decodes the bytes as PNG, whatever they look like.
Expected<RgbaImage, std::string> decode_png(std::string_view bytes);

// An RGBA PNG of 8 bits per channel.
Expected<std::string, std::string> encode_png(const RgbaImage& image);

} // namespace vesper::image
