/*
 * Decodes WebP bytes into RGBA after checking the header's dimensions against the size limits.
 * Still images go through WebPDecode into a buffer that libwebp allocates; the rows are then
 * copied into an `RgbaImage` and the buffer is freed on both the success and failure paths.
 * Animated files go to `decode_first_frame`, which uses the animation decoder to compose the first
 * frame on the full canvas.
 */
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/image/codecs.h"

namespace vesper::image::detail {

namespace {

// Turns a libwebp status into readable text; any value not listed gives "unknown error".
const char* status_text(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    }
    return "unknown error";
}

std::string webp_error(std::string_view reason) { return format_error("WebP", reason); }

// The first frame of an animation, composed on its canvas.
Expected<RgbaImage, std::string> decode_first_frame(std::string_view bytes)
{
    WebPAnimDecoderOptions options;
    // Fails when the linked libwebp does not match the header's ABI version.
    if (!WebPAnimDecoderOptionsInit(&options))
        return unexpected(webp_error("incompatible decoder version"));
    options.color_mode = MODE_RGBA;
    // Decoding stays on the calling thread.
    options.use_threads = 0;
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        return unexpected(webp_error("invalid animation"));
    // Deletes the decoder on every return path. `frame` points into the decoder's memory, so it
    // must be copied before this runs.
    struct Delete {
        WebPAnimDecoder* d;
        ~Delete() { WebPAnimDecoderDelete(d); }
    } guard{decoder};

    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder, &info))
        return unexpected(webp_error("invalid animation"));
    if (auto ok = check_limits(info.canvas_width, info.canvas_height); !ok)
        return unexpected(std::move(ok).error());
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // An animation with no frames fails here as well as one whose first frame is corrupt.
    if (!WebPAnimDecoderHasMoreFrames(decoder) || !WebPAnimDecoderGetNext(decoder, &frame, &timestamp))
        return unexpected(webp_error("the first frame cannot be decoded"));
    RgbaImage image;
    image.width = info.canvas_width;
    image.height = info.canvas_height;
    // With MODE_RGBA the frame buffer covers the whole canvas, canvas_width * canvas_height * 4
    // bytes with no padding.
    image.pixels.assign(frame, frame + std::size_t(image.width) * image.height * 4);
    return image;
}

} // namespace

Expected<RgbaImage, std::string> decode_webp(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return unexpected(webp_error("incompatible decoder version"));
    // Reads only the header, filling dimensions and the animation flag without decoding pixels.
    if (auto status = WebPGetFeatures(data, bytes.size(), &config.input); status != VP8_STATUS_OK)
        return unexpected(webp_error(status_text(status)));
    if (auto ok = check_limits(config.input.width, config.input.height); !ok)
        return unexpected(std::move(ok).error());
    if (config.input.has_animation)
        return decode_first_frame(bytes);

    // The decoder's own buffer is only touched as rows are decoded; a file
    // that breaks off early costs little however large its header says it is.
    config.output.colorspace = MODE_RGBA;
    // On success `config.output` owns a buffer that must be released with WebPFreeDecBuffer.
    auto status = WebPDecode(data, bytes.size(), &config);
    if (status != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        return unexpected(webp_error(status_text(status)));
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(config.output.width);
    image.height = static_cast<std::uint32_t>(config.output.height);
    const std::size_t stride = std::size_t(image.width) * 4;
    image.pixels.reserve(stride * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // The decoder's stride may exceed width * 4, so each row is copied separately and any
        // padding is left behind.
        const std::uint8_t* row = config.output.u.RGBA.rgba + std::size_t(y) * config.output.u.RGBA.stride;
        image.pixels.insert(image.pixels.end(), row, row + stride);
    }
    WebPFreeDecBuffer(&config.output);
    return image;
}

} // namespace vesper::image::detail
