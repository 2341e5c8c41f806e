#include "modules/share/qr_code.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <qrencode.h>

namespace vesper::share {

namespace {

constexpr std::uint32_t kModulePixels = 8;
// Numeric mode at level M holds at most this many characters (version 40).
constexpr std::size_t kMostCharacters = 5596;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
struct QrInputFree {
    void operator()(QRinput* input) const { QRinput_free(input); }
};

std::string encoder_error(int err)
{
    switch (err) {
    case ERANGE: return "data too long";
    case ENOMEM: return "out of memory";
    default: return "invalid character";
    }
}

// Segment modes; Kanji is left out, the payload being UTF-8.
enum Mode { Numeric, Alphanumeric, Byte };
constexpr QRencodeMode kEncoderMode[] = {QR_MODE_NUM, QR_MODE_AN, QR_MODE_8};

// Versions 1-9, 10-26 and 27-40 differ in the width of the character counts.
constexpr int kLastVersion[] = {9, 26, 40};
constexpr int kCountBits[3][3] = {{10, 9, 8}, {12, 11, 16}, {14, 13, 16}};

bool fits(Mode mode, unsigned char c)
{
    switch (mode) {
    case Numeric: return c >= '0' && c <= '9';
    case Alphanumeric:
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c != 0 && std::strchr(" $%*+-./:", c) != nullptr);
    default: return true;
    }
}

// The DP's states: a mode and the length so far of its segment modulo the
// group size of the mode (3 digits, 2 characters, 1 byte).
struct State {
    Mode mode;
    int residue;
};
constexpr State kStates[] = {{Numeric, 0}, {Numeric, 1}, {Numeric, 2}, {Alphanumeric, 0}, {Alphanumeric, 1}, {Byte, 0}};
constexpr int kStateCount = 6;
constexpr int kGroupSize[] = {3, 2, 1};

int state_index(Mode mode, int residue)
{
    return mode == Numeric ? residue : mode == Alphanumeric ? 3 + residue : 5;
}

// Bits that one more character adds to a segment whose length is residue
// modulo its group size: 10 per 3 digits (4 or 7 for a rest of 1 or 2), 11
// per 2 characters (6 for one), 8 per byte.
int added_bits(Mode mode, int residue)
{
    switch (mode) {
    case Numeric: return residue == 0 ? 4 : 3;
    case Alphanumeric: return residue == 0 ? 6 : 5;
    default: return 8;
    }
}

struct Segment {
    Mode mode;
    std::size_t begin, end;
};

// The segmentation with the shortest bit stream for the versions of one
// count-width group, exactly: a segment costs its 4-bit mode, its count and
// its data bits.
std::vector<Segment> shortest_segments(std::string_view payload, int group)
{
    constexpr std::uint64_t kNone = UINT64_MAX;
    const std::size_t n = payload.size();
    std::vector<std::array<std::uint64_t, kStateCount>> cost(n + 1);
    // How each state at i + 1 was reached: the state at i, and whether a new segment began.
    std::vector<std::array<std::int8_t, kStateCount>> from(n + 1);
    std::vector<std::array<bool, kStateCount>> began(n + 1);
    cost[0].fill(kNone);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(payload[i]);
        cost[i + 1].fill(kNone);
        int cheapest = -1;
        for (int s = 0; s < kStateCount; ++s)
            if (cost[i][s] != kNone && (cheapest < 0 || cost[i][s] < cost[i][cheapest]))
                cheapest = s;
        const std::uint64_t base = i == 0 ? 0 : cost[i][cheapest];
        for (int s = 0; s < kStateCount; ++s) {
            const auto [mode, residue] = kStates[s];
            if (!fits(mode, c))
                continue;
            const int next = state_index(mode, (residue + 1) % kGroupSize[mode]);
            auto offer = [&](std::uint64_t total, int previous, bool fresh) {
                if (total < cost[i + 1][next]) {
                    cost[i + 1][next] = total;
                    from[i + 1][next] = static_cast<std::int8_t>(previous);
                    began[i + 1][next] = fresh;
                }
            };
            if (cost[i][s] != kNone)
                offer(cost[i][s] + added_bits(mode, residue), s, false);
            if (residue == 0)
                offer(base + 4 + kCountBits[group][mode] + added_bits(mode, 0), cheapest, true);
        }
    }
    int s = 0;
    for (int t = 1; t < kStateCount; ++t)
        if (cost[n][t] < cost[n][s])
            s = t;
    std::vector<Segment> out;
    std::size_t end = n;
    for (std::size_t i = n; i > 0; --i) {
        if (began[i][s]) {
            out.push_back({kStates[s].mode, i - 1, end});
            end = i - 1;
        }
        s = from[i][s];
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// The code of these segments in the smallest version that holds them.
Expected<std::unique_ptr<QRcode, QrFree>, int> encode_segments(std::string_view payload,
                                                                const std::vector<Segment>& segments)
{
    std::unique_ptr<QRinput, QrInputFree> input(QRinput_new2(0, QR_ECLEVEL_M));
    if (!input)
        return unexpected(int(ENOMEM));
    for (const auto& segment : segments) {
        errno = 0;
        if (QRinput_append(input.get(), kEncoderMode[segment.mode], static_cast<int>(segment.end - segment.begin),
                           reinterpret_cast<const unsigned char*>(payload.data() + segment.begin))
            != 0)
            return unexpected(int(errno));
    }
    errno = 0;
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeInput(input.get()));
    if (!code)
        return unexpected(int(errno));
    return code;
}

} // namespace

Expected<QrMatrix, std::string> encode_qr(std::string_view payload)
{
    if (payload.size() > kMostCharacters)
        return unexpected(encoder_error(ERANGE));
    // The shortest segmentation depends on the width of the counts: the first
    // group whose own shortest stream fits one of its versions holds the
    // smallest version of all.
    Expected<std::unique_ptr<QRcode, QrFree>, int> code = unexpected(int(ERANGE));
    for (int group = 0; group < 3; ++group) {
        code = encode_segments(payload, shortest_segments(payload, group));
        if (code && (*code)->version <= kLastVersion[group])
            break;
        if (!code && code.error() != ERANGE)
            break;
    }
    if (!code)
        return unexpected(encoder_error(code.error()));

    QrMatrix matrix;
    matrix.version = (*code)->version;
    matrix.modules = static_cast<std::uint32_t>((*code)->width);
    matrix.dark.resize(std::size_t(matrix.modules) * matrix.modules);
    for (std::size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (*code)->data[i] & 1;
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
