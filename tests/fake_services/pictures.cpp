/*
 * Draws a made-up face portrait as RGBA pixels and encodes it as PNG, JPEG or WebP with libspng,
 * libjpeg and libwebp. make_picture gets the pixel buffer from draw and passes it to the encoder
 * for the requested format, and content_type gives the matching MIME type. All colors come from
 * the seed, so the same seed and size always give the same picture. PNG and WebP failures throw
 * std::runtime_error.
 */
#include "fake_services/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <spng.h>
#include <webp/encode.h>

namespace vesper::fake {

namespace {

// Fills the buffer row by row, 4 bytes per pixel. The background is a vertical gradient from a
// seed color at the top to (30, 20, 60) at the bottom. A skin-toned oval is drawn over it, with
// two dark eyes inside. Alpha is always 255.
std::vector<std::uint8_t> draw(int width, int height, std::uint32_t seed)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    // Multiplies the seed by a fixed constant and keeps 8 bits of the 32-bit product, starting at
    // bit shift. Red, green and blue each come from a different byte.
    auto hue = [seed](int shift) { return static_cast<int>((seed * 2654435761u >> shift) & 0xff); };
    int r0 = hue(0), g0 = hue(8), b0 = hue(16);
    // For 240x300 the oval is centred at (120, 135) with radii 67.2 and 96, so it spans x from
    // about 53 to 187.
    double cx = width / 2.0, cy = height * 0.45;
    double rx = width * 0.28, ry = height * 0.32;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            double t = static_cast<double>(y) / height;
            int r = static_cast<int>(r0 * (1 - t) + 30 * t);
            int g = static_cast<int>(g0 * (1 - t) + 20 * t);
            int b = static_cast<int>(b0 * (1 - t) + 60 * t);
            double dx = (x - cx) / rx, dy = (y - cy) / ry;
            // d is below 1 inside the oval and grows toward its edge. The skin darkens as d grows,
            // so d = 0.5 gives (215, 180, 160).
            double d = dx * dx + dy * dy;
            if (d < 1.0) {
                r = 235 - static_cast<int>(40 * d);
                g = 200 - static_cast<int>(40 * d);
                b = 175 - static_cast<int>(30 * d);
                // Two eyes.
                for (int side : {-1, 1}) {
                    // Each eye centre sits 0.4 of the x radius left or right of centre and 0.15 of
                    // the y radius above it. Each eye is an ellipse 0.12 by 0.07 of those radii.
                    double ex = (x - (cx + side * rx * 0.4)) / (rx * 0.12);
                    double ey = (y - (cy - ry * 0.15)) / (ry * 0.07);
                    if (ex * ex + ey * ey < 1.0)
                        r = g = b = 40;
                }
            }
            p[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
            p[3] = 255;
        }
    }
    return rgba;
}

std::string encode_png(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    // Encodes into memory as 8-bit truecolor with alpha, which matches the layout draw produces.
    // The caller releases the buffer from spng_get_png_buffer with free.
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    int rc = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::string out;
    if (rc == 0) {
        size_t len = 0;
        int error = 0;
        void* buffer = spng_get_png_buffer(ctx, &len, &error);
        if (buffer) {
            out.assign(static_cast<const char*>(buffer), len);
            std::free(buffer);
        }
    }
    spng_ctx_free(ctx);
    // Any failing step leaves out empty, and that becomes a single exception, raised after the
    // context is freed.
    if (out.empty())
        throw std::runtime_error("PNG encoding failed");
    return out;
}

std::string encode_jpeg(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes 3-byte RGB rows, so each row is copied without its alpha byte. next_scanline
    // advances by one with each jpeg_write_scanlines call.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto* src = &rgba[static_cast<std::size_t>(cinfo.next_scanline) * width * 4];
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = src[x * 4 + c];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The memory destination only has its final buffer and size after jpeg_finish_compress. The
    // bytes are copied after that, and the buffer is freed last.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

std::string encode_webp(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    std::uint8_t* output = nullptr;
    // Lossy encoding at quality 80, with a row stride of width*4 bytes. A size of 0 means the
    // encoding failed.
    size_t size = WebPEncodeRGBA(rgba.data(), width, height, width * 4, 80.0f, &output);
    if (size == 0)
        throw std::runtime_error("WebP encoding failed");
    std::string out(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return out;
}

} // namespace

std::string make_picture(PictureFormat format, int width, int height, std::uint32_t seed)
{
    auto rgba = draw(width, height, seed);
    switch (format) {
    case PictureFormat::Png: return encode_png(rgba, width, height);
    case PictureFormat::Jpeg: return encode_jpeg(rgba, width, height);
    case PictureFormat::Webp: return encode_webp(rgba, width, height);
    }
    // Reached only for a value outside the three enumerators, and returns an empty string.
    return {};
}

const char* content_type(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Png: return "image/png";
    case PictureFormat::Jpeg: return "image/jpeg";
    case PictureFormat::Webp: return "image/webp";
    }
    return "application/octet-stream";
}

} // namespace vesper::fake
