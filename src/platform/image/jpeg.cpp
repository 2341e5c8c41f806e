#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/image/codecs.h"

namespace vesper::image::detail {

namespace {

// Progressive files with absurd scan counts take minutes to decode.
constexpr int kMaxScans = 1000;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo)
{
    auto* mgr = reinterpret_cast<ErrorManager*>(cinfo->err);
    cinfo->err->format_message(cinfo, mgr->message);
    std::longjmp(mgr->jump, 1);
}

// Warnings are ignored, except running out of data: a cut-off file would
// otherwise decode with its missing part grey.
void on_message(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        on_error(cinfo);
}

void on_progress(j_common_ptr cinfo)
{
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) {
        auto* mgr = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(mgr->message, sizeof mgr->message, "more than %d scans", kMaxScans);
        std::longjmp(mgr->jump, 1);
    }
}

// Everything libjpeg may jump out of happens here; no C++ object with a
// destructor lives in this frame. Returns false with the message set.
bool decode_into(jpeg_decompress_struct* cinfo, ErrorManager* err, std::string_view bytes, RgbaImage* image,
                 std::string* limit_error)
{
    if (setjmp(err->jump))
        return false;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    if (auto ok = check_limits(cinfo->image_width, cinfo->image_height); !ok) {
        *limit_error = std::move(ok).error();
        return false;
    }
    bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);

    image->width = cinfo->output_width;
    image->height = cinfo->output_height;
    // Rows are added as they are decoded, so that a header promising a large
    // image costs nothing until its data really arrives.
    const std::size_t stride = std::size_t(image->width) * 4;
    image->pixels.reserve(stride * image->height);
    while (cinfo->output_scanline < cinfo->output_height) {
        image->pixels.resize(stride * (cinfo->output_scanline + 1));
        JSAMPROW row = image->pixels.data() + stride * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    if (cmyk) {
        // Adobe writes CMYK inverted, as most CMYK JPEGs are.
        const bool inverted = cinfo->saw_Adobe_marker;
        for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
            unsigned c = image->pixels[i], m = image->pixels[i + 1], y = image->pixels[i + 2], k = image->pixels[i + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            image->pixels[i] = static_cast<std::uint8_t>(c * k / 255);
            image->pixels[i + 1] = static_cast<std::uint8_t>(m * k / 255);
            image->pixels[i + 2] = static_cast<std::uint8_t>(y * k / 255);
            image->pixels[i + 3] = 255;
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

} // namespace

Expected<RgbaImage, std::string> decode_jpeg(std::string_view bytes)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = on_error;
    err.base.emit_message = on_message;
    jpeg_create_decompress(&cinfo);
    // Bounds libjpeg's own buffers (progressive coefficients) as well.
    cinfo.mem->max_memory_to_use = static_cast<long>(2 * kMaxDecodedBytes);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = on_progress;
    cinfo.progress = &progress;

    RgbaImage image;
    std::string limit_error;
    bool ok = decode_into(&cinfo, &err, bytes, &image, &limit_error);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        if (!limit_error.empty())
            return unexpected(std::move(limit_error));
        return unexpected(format_error("JPEG", err.message));
    }
    return image;
}

} // namespace vesper::image::detail
