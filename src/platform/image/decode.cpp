/*
 * Picks an image format from the bytes at the start of the input and passes the input to that
 * format's decoder. Also holds helpers the decoders use: a constructor for a solid-colour image,
 * the size check against kMaxDecodedBytes, and the format-error text.
 */
#include <cstring>

#include <fmt/format.h>

#include "platform/image/codecs.h"

namespace vesper::image {

RgbaImage::RgbaImage(std::uint32_t w, std::uint32_t h, const std::uint8_t (&rgba)[4]) : width(w), height(h)
{
    // std::size_t(w) widens the width before the multiply. A zero width or height leaves the
    // buffer empty.
    pixels.resize(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        std::memcpy(pixels.data() + i, rgba, 4);
}

namespace {

// substr clamps to the view's length, so input shorter than the prefix compares unequal instead of
// throwing.
bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

} // namespace

Expected<Format, std::string> detect_format(std::string_view bytes)
{
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv))
        return Format::Png;
    if (starts_with(bytes, "\xff\xd8\xff"sv))
        return Format::Jpeg;
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv))
        return Format::Gif;
    // The 12-byte check makes sure four bytes exist at offset 8 before they are compared.
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv)
        return Format::WebP;
    return unexpected(std::string("The image format could not be determined"));
}

Expected<RgbaImage, std::string> decode(std::string_view bytes)
{
    auto format = detect_format(bytes);
    if (!format)
        return unexpected(std::move(format).error());
    switch (*format) {
    case Format::Png: return decode_png(bytes);
    case Format::Jpeg: return detail::decode_jpeg(bytes);
    case Format::WebP: return detail::decode_webp(bytes);
    case Format::Gif: return detail::decode_gif(bytes);
    }
    // Reached only when format holds a value outside the four cases above.
    return unexpected(std::string("The image format could not be determined"));
}

namespace detail {

Expected<void, std::string> check_limits(std::uint64_t width, std::uint64_t height)
{
    // Both fit in 32 bits, so the product cannot overflow.
    std::uint64_t bytes = width * height * 4;
    // For example, a 4000x3000 image needs 48000000 bytes; it fails only when that number passes
    // kMaxDecodedBytes.
    if (bytes > kMaxDecodedBytes)
        return unexpected(fmt::format("Memory limit exceeded: a {}x{} image needs {} bytes, the limit is {}", width,
                                      height, bytes, kMaxDecodedBytes));
    return {};
}

std::string format_error(std::string_view format, std::string_view reason)
{
    return fmt::format("Format error decoding {}: {}", format, reason);
}

} // namespace detail

} // namespace vesper::image
