#pragma once
// The decoders behind image::decode, one per format.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/image/image.h"

namespace vesper::image::detail {

// Fails with the memory-limit text when a width x height RGBA image is too big.
Expected<void, std::string> check_limits(std::uint64_t width, std::uint64_t height);

// "Format error decoding {format}: {reason}"
std::string format_error(std::string_view format, std::string_view reason);

Expected<RgbaImage, std::string> decode_jpeg(std::string_view bytes);
Expected<RgbaImage, std::string> decode_webp(std::string_view bytes);
Expected<RgbaImage, std::string> decode_gif(std::string_view bytes);

} // namespace vesper::image::detail
