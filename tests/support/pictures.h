/*
 * Builds small test pictures in memory and encodes them to PNG, JPEG, lossless WebP or GIF bytes.
 * `make_picture` fills an RGBA image from a per-pixel function, and `solid_picture` is its
 * one-colour case. `encode_raw_png` writes arbitrary colour types and depths with libspng, while
 * `png_bytes` goes through the program's own encoder. The JPEG and WebP encoders take RGBA images;
 * the GIF encoder takes palette indices directly.
 */
#pragma once
// Small pictures encoded in memory for tests, in every format the decoder reads.
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <spng.h>
#include <webp/encode.h>

#include "platform/image/image.h"

namespace vesper::test {

// An RGBA picture whose pixel (x, y) is fn(x, y) -> {r, g, b, a}.
template <class F>
image::RgbaImage make_picture(std::uint32_t w, std::uint32_t h, F fn)
{
    image::RgbaImage img;
    img.width = w;
    img.height = h;
    // The size is widened before multiplying, so large `w`·`h` cannot wrap in 32 bits; 3×2 gives
    // 24 bytes.
    img.pixels.resize(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto c = fn(x, y);
            // The first four bytes of `fn`'s result are copied in r, g, b, a order.
            std::memcpy(img.pixel(x, y), c.data(), 4);
        }
    return img;
}

inline image::RgbaImage solid_picture(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                      std::uint8_t a = 255)
{
    // Capturing by reference is fine: `make_picture` calls the lambda before returning.
    return make_picture(w, h, [&](auto, auto) { return std::array<std::uint8_t, 4>{r, g, b, a}; });
}

// A PNG of any colour type and depth from raw scanline bytes (big-endian samples).
inline std::string encode_raw_png(std::uint32_t w, std::uint32_t h, std::uint8_t colour_type, std::uint8_t depth,
                                  const std::string& raw, const spng_plte* plte = nullptr,
                                  const spng_trns* trns = nullptr)
{
    // `raw` holds the unfiltered scanlines for the header; a 2×2 truecolour (type 2) picture at
    // depth 8 takes 2·3·2 = 12 bytes.
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = w;
    ihdr.height = h;
    ihdr.bit_depth = depth;
    ihdr.color_type = colour_type;
    spng_set_ihdr(ctx, &ihdr);
    if (plte)
        spng_set_plte(ctx, const_cast<spng_plte*>(plte));
    if (trns)
        spng_set_trns(ctx, const_cast<spng_trns*>(trns));
    int rc = spng_encode_image(ctx, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t len = 0;
    int err = 0;
    // The buffer is fetched only after a successful encode, and the error text uses whichever step
    // failed.
    void* buf = rc == 0 ? spng_get_png_buffer(ctx, &len, &err) : nullptr;
    spng_ctx_free(ctx);
    if (!buf)
        throw std::runtime_error(std::string("PNG fixture: ") + spng_strerror(rc ? rc : err));
    std::string out(static_cast<const char*>(buf), len);
    // The encoded buffer belongs to the caller once fetched and is released with `free`.
    std::free(buf);
    return out;
}

inline std::string png_bytes(const image::RgbaImage& img)
{
    auto png = image::encode_png(img);
    if (!png)
        throw std::runtime_error("PNG fixture: " + png.error());
    return *png;
}

inline std::string encode_jpeg(const image::RgbaImage& img, int quality = 95)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // libjpeg's standard error handler exits the process on a fatal error instead of returning
    // here.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows `buf` itself; it is freed only after `destroy`.
    jpeg_mem_dest(&cinfo, &buf, &size);
    cinfo.image_width = img.width;
    cinfo.image_height = img.height;
    cinfo.input_components = 4;
    // The RGBA extension takes the image's rows directly; JPEG keeps no alpha, so it is dropped.
    cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(img.pixel(0, cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buf), size);
    std::free(buf);
    return out;
}

inline std::string encode_webp_lossless(const image::RgbaImage& img)
{
    std::uint8_t* out = nullptr;
    // The row stride is `width`·4 bytes, with no padding between rows.
    std::size_t size = WebPEncodeLosslessRGBA(img.pixels.data(), static_cast<int>(img.width),
                                              static_cast<int>(img.height), static_cast<int>(img.width * 4), &out);
    if (size == 0)
        throw std::runtime_error("WebP fixture failed");
    std::string bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

// A GIF with a palette of the given colours; pixels are palette indices.
// transparent < 0: no transparent colour.
inline std::string encode_gif(int screen_w, int screen_h, const std::vector<GifColorType>& palette, int left, int top,
                              int w, int h, const std::vector<std::uint8_t>& indices, int transparent = -1,
                              bool interlace = false)
{
    std::string out;
    // Each chunk giflib writes is appended to `out`, passed as `UserData`; returning `len` reports
    // all bytes written.
    auto write = [](GifFileType* gif, const GifByteType* data, int len) {
        static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), len);
        return len;
    };
    int err = 0;
    GifFileType* gif = EGifOpen(&out, write, &err);
    // The colour map is rounded up to a power of two, at least 2: 1 colour gives 2, 3 give 4, 5
    // give 8. Padding entries are zeroed.
    int size = 2;
    while (size < int(palette.size()))
        size *= 2;
    std::vector<GifColorType> colours(palette);
    colours.resize(size);
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    // GIF89 is needed for the graphics control block below.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screen_w, screen_h, 8, 0, map);
    // The control block goes before the image descriptor so that its transparent index applies to
    // this image.
    if (transparent >= 0) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = transparent;
        GifByteType ext[4];
        size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    }
    EGifPutImageDesc(gif, left, top, w, h, interlace, nullptr);
    std::vector<GifPixelType> line(static_cast<std::size_t>(w));
    auto put_row = [&](int row) {
        std::memcpy(line.data(), indices.data() + std::size_t(row) * w, std::size_t(w));
        EGifPutLine(gif, line.data(), w);
    };
    if (interlace) {
        // Interlaced rows are written in the four GIF passes; for h = 5 the order is 0, 4, 2, 1,
        // 3.
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = kStart[pass]; row < h; row += kStep[pass])
                put_row(row);
    } else {
        for (int row = 0; row < h; ++row)
            put_row(row);
    }
    // Closing writes the trailer into `out`; the colour map is freed afterwards.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

} // namespace vesper::test
