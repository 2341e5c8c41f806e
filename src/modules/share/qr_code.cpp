#include "modules/share/qr_code.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <qrencode.h>

namespace vesper::share {

namespace {

constexpr std::uint32_t kModulePixels = 8;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

std::string encoder_error(int err)
{
    switch (err) {
    case ERANGE: return "data too long";
    case ENOMEM: return "out of memory";
    default: return "invalid character";
    }
}

} // namespace

Expected<QrMatrix, std::string> encode_qr(std::string_view payload)
{
    errno = 0;
    QRcode* raw = nullptr;
    if (payload.find('\0') == std::string_view::npos) {
        // The encoder splits the text into numeric, alphanumeric and byte
        // segments for the shortest stream.
        std::string text(payload);
        raw = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    } else {
        // A NUL byte ends a C string: the whole payload as one byte segment.
        raw = QRcode_encodeData(static_cast<int>(payload.size()), reinterpret_cast<const unsigned char*>(payload.data()),
                                0, QR_ECLEVEL_M);
    }
    if (!raw)
        return unexpected(encoder_error(errno));
    std::unique_ptr<QRcode, QrFree> code(raw);

    QrMatrix matrix;
    matrix.version = code->version;
    matrix.modules = static_cast<std::uint32_t>(code->width);
    matrix.dark.resize(std::size_t(matrix.modules) * matrix.modules);
    for (std::size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = code->data[i] & 1;
    return matrix;
}

void draw_qr(image::RgbaImage& target, const QrMatrix& qr, std::uint32_t x, std::uint32_t y, std::uint32_t side)
{
    // Output pixel i samples source pixel floor((i + 0.5) * S / side) of the
    // S-pixel rendering, products in single precision; that pixel lies in
    // module floor(source / 8).
    const std::uint32_t source_side = qr.modules * kModulePixels;
    const float ratio = static_cast<float>(source_side) / static_cast<float>(side);
    std::vector<std::uint32_t> module_of(side);
    for (std::uint32_t i = 0; i < side; ++i) {
        auto source = static_cast<std::uint32_t>((static_cast<float>(i) + 0.5f) * ratio);
        module_of[i] = std::min(source, source_side - 1) / kModulePixels;
    }
    for (std::uint32_t j = 0; j < side && y + j < target.height; ++j) {
        const std::uint8_t* row = qr.dark.data() + std::size_t(module_of[j]) * qr.modules;
        for (std::uint32_t i = 0; i < side && x + i < target.width; ++i) {
            const std::uint8_t grey = row[module_of[i]] ? 0 : 255;
            std::uint8_t* p = target.pixel(x + i, y + j);
            p[0] = p[1] = p[2] = grey;
            p[3] = 255;
        }
    }
}

} // namespace vesper::share
