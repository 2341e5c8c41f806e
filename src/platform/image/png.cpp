#include <cstdlib>
#include <memory>

#include <spng.h>

#include "platform/image/codecs.h"

namespace vesper::image {

namespace {

struct CtxFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

// Ancillary chunks are not used; keep what a hostile file can make us hold small.
constexpr std::size_t kChunkSizeLimit = 64u * 1024 * 1024;
constexpr std::size_t kChunkCacheLimit = 64u * 1024 * 1024;

std::string png_error(int code) { return detail::format_error("PNG", spng_strerror(code)); }

int append_to_string(spng_ctx*, void* user, void* src, std::size_t length)
{
    static_cast<std::string*>(user)->append(static_cast<const char*>(src), length);
    return 0;
}

} // namespace

Expected<RgbaImage, std::string> decode_png(std::string_view bytes)
{
    Ctx ctx(spng_ctx_new(0));
    if (!ctx)
        return unexpected(png_error(SPNG_EMEM));
    spng_set_chunk_limits(ctx.get(), kChunkSizeLimit, kChunkCacheLimit);
    if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()))
        return unexpected(png_error(rc));

    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr))
        return unexpected(png_error(rc));
    if (auto ok = detail::check_limits(ihdr.width, ihdr.height); !ok)
        return unexpected(std::move(ok).error());

    std::size_t size = 0;
    if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size))
        return unexpected(png_error(rc));
    RgbaImage image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        image.pixels.resize(size);
        if (int rc = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
            return unexpected(png_error(rc));
        return image;
    }
    // Row by row into reserved memory: a header that promises a large image
    // costs nothing until its rows really arrive.
    if (int rc = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return unexpected(png_error(rc));
    const std::size_t row_bytes = std::size_t(ihdr.width) * 4;
    image.pixels.reserve(size);
    int rc = 0;
    do {
        const std::size_t offset = image.pixels.size();
        image.pixels.resize(offset + row_bytes);
        rc = spng_decode_row(ctx.get(), image.pixels.data() + offset, row_bytes);
    } while (rc == 0);
    if (rc != SPNG_EOI)
        return unexpected(png_error(rc));
    if (image.pixels.size() != size)
        return unexpected(png_error(SPNG_EOF));
    // The rest of the file: this checks the last image chunk's CRC. A file
    // that ends once its image data is complete is still taken.
    if (rc = spng_decode_chunks(ctx.get()); rc != 0 && rc != SPNG_EOF)
        return unexpected(png_error(rc));
    return image;
}

Expected<std::string, std::string> encode_png(const RgbaImage& image)
{
    auto fail = [](int code) { return unexpected(std::string(spng_strerror(code))); };
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        return fail(SPNG_EMEM);
    std::string out;
    if (int rc = spng_set_png_stream(ctx.get(), append_to_string, &out))
        return fail(rc);
    // Cards are made on demand while the user waits: zlib level 3 with the Up
    // filter is several times faster than level 6 with adaptive filtering, for
    // files some 20% larger.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 3);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);

    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int rc = spng_set_ihdr(ctx.get(), &ihdr))
        return fail(rc);
    if (int rc = spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE))
        return fail(rc);
    return out;
}

} // namespace vesper::image
