// Pictures from the image servers: decoding by signature (PNG, JPEG, WebP,
// GIF) and the PNG decoder on any bytes. A decoded picture has the size its
// header gave and survives a PNG round trip.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/image/image.h"

using namespace vesper;

namespace {

void check_shape(const image::RgbaImage& picture)
{
    FUZZ_CHECK(picture.width > 0 && picture.height > 0);
    FUZZ_CHECK(std::uint64_t(picture.width) * picture.height * 4 == picture.pixels.size());
    FUZZ_CHECK(picture.pixels.size() <= image::kMaxDecodedBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = fuzz::as_text(data, size);
    auto format = image::detect_format(bytes);
    auto picture = image::decode(bytes);
    if (!format)
        FUZZ_CHECK(!picture);
    if (auto png = image::decode_png(bytes))
        check_shape(*png);
    if (!picture)
        return 0;
    check_shape(*picture);

    // Round trip through the encoder, for pictures small enough to keep the
    // fuzzer quick.
    if (picture->pixels.size() <= 4u << 20) {
        auto encoded = image::encode_png(*picture);
        FUZZ_CHECK(encoded);
        auto decoded = image::decode(*encoded);
        FUZZ_CHECK(decoded);
        FUZZ_CHECK(decoded->width == picture->width && decoded->height == picture->height);
        FUZZ_CHECK(decoded->pixels == picture->pixels);
    }
    return 0;
}
