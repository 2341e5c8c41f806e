// Picture decoding by signature, into 8-bit RGBA, and its refusals.
#include <gtest/gtest.h>

#include <random>

#include <zlib.h>

#include "platform/image/image.h"
#include "support/pictures.h"

using namespace vesper;
using namespace vesper::test;

namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Copies the four bytes at (x, y) in RGBA order, so pixels can be compared as whole arrays.
Pixel at(const image::RgbaImage& img, std::uint32_t x, std::uint32_t y)
{
    const auto* p = img.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Opaque 4x4 cells in two colours, picked by the parity of x/4 + y/4. For example, (5, 2) gives 1
// + 0, which is odd, so it gets the {250, 20, 30} colour.
image::RgbaImage checker(std::uint32_t w, std::uint32_t h)
{
    return make_picture(w, h, [](std::uint32_t x, std::uint32_t y) {
        return ((x / 4 + y / 4) % 2) ? Pixel{250, 20, 30, 255} : Pixel{10, 200, 90, 255};
    });
}

// Four bytes, most significant first, as PNG stores its lengths, sizes and CRCs.
std::string be32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG that holds only a valid IHDR chunk of the given size.
std::string png_header_only(std::uint32_t w, std::uint32_t h)
{
    // The IHDR data is width, height, depth 8, colour type 6 and three zero method bytes, 13 bytes
    // in all. The CRC covers the type and data but not the length.
    std::string chunk = "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    // With no IDAT or IEND after it, decoding can only fail: either at the size limit or for lack
    // of image data.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(static_cast<std::uint32_t>(crc));
}

// Replaces the frame size in the first SOF0 segment of a JPEG.
std::string with_jpeg_size(std::string jpeg, std::uint16_t w, std::uint16_t h)
{
    // After the FF C0 marker come a two-byte length and a one-byte precision. Height therefore
    // sits at offsets 5 and 6 and width at 7 and 8, each big-endian.
    auto sof = jpeg.find("\xff\xc0");
    if (sof == std::string::npos)
        throw std::runtime_error("no SOF0");
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w);
    return jpeg;
}


} // namespace

// The same checker in each format must be recognised by its bytes and decoded to 24 x 16 RGBA. The
// result must be exact for the lossless formats and within 40 per channel for JPEG.
TEST(ImageDecode, EachFormatIsReadBySignatureIntoRgba)
{
    const auto picture = checker(24, 16);
    // Index 1 marks odd cells and 0 even ones, and the palette below holds the checker's two
    // colours in that order, so the GIF must decode to the same opaque picture.
    std::vector<std::uint8_t> indices(24 * 16);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 24; ++x)
            indices[y * 24 + x] = ((x / 4 + y / 4) % 2) ? 1 : 0;
    const std::vector<GifColorType> palette = {{10, 200, 90}, {250, 20, 30}};

    struct Case {
        const char* name;
        std::string bytes;
        image::Format format;
        int tolerance;
    };
    const Case cases[] = {
        {"png", png_bytes(picture), image::Format::Png, 0},
        {"jpeg", encode_jpeg(picture, 100), image::Format::Jpeg, 40},
        {"webp", encode_webp_lossless(picture), image::Format::WebP, 0},
        {"gif", encode_gif(24, 16, palette, 0, 0, 24, 16, indices), image::Format::Gif, 0},
        {"gif interlaced", encode_gif(24, 16, palette, 0, 0, 24, 16, indices, -1, true), image::Format::Gif, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto format = image::detect_format(c.bytes);
        ASSERT_TRUE(format);
        EXPECT_EQ(*format, c.format);
        auto img = image::decode(c.bytes);
        ASSERT_TRUE(img) << img.error();
        ASSERT_EQ(img->width, 24u);
        ASSERT_EQ(img->height, 16u);
        ASSERT_EQ(img->pixels.size(), 24u * 16 * 4);
        // Sample the middle of each checker cell, away from JPEG's blurred edges.
        for (std::uint32_t y = 1; y < 16; y += 4)
            for (std::uint32_t x = 1; x < 24; x += 4) {
                // x and y run 1, 5, 9 and so on, so the sample at x + 1, y + 1 lands on offset 2
                // of each 4-pixel cell, its middle.
                auto got = at(*img, x + 1, y + 1);
                auto want = at(picture, x + 1, y + 1);
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR(got[ch], want[ch], c.tolerance) << x << "," << y << " channel " << ch;
            }
    }
}

// Each PNG colour type and depth is widened to 8-bit RGBA. 16-bit samples keep their high byte
// (0x8080 gives 128), and one-bit grey 1 and 0 become 255 and 0. Grey is copied to R, G and B,
// alpha is 255 where the file has none, and a palette takes its alpha from tRNS.
TEST(ImageDecode, PngColourTypesBecomeEightBitRgba)
{
    spng_plte plte{};
    plte.n_entries = 2;
    plte.entries[0] = {10, 20, 30, 0};
    plte.entries[1] = {200, 150, 100, 0};
    // Palette index 0 becomes fully transparent and index 1 opaque.
    spng_trns trns{};
    trns.n_type3_entries = 2;
    trns.type3_alpha[0] = 0;
    trns.type3_alpha[1] = 255;

    struct Case {
        const char* name;
        std::uint8_t colour_type, depth;
        std::string raw; // two pixels, one row
        Pixel first, second;
        const spng_plte* plte = nullptr;
        const spng_trns* trns = nullptr;
    };
    const Case cases[] = {
        {"grey 8", SPNG_COLOR_TYPE_GRAYSCALE, 8, std::string("\x00\x80", 2), {0, 0, 0, 255}, {128, 128, 128, 255}},
        {"grey 16", SPNG_COLOR_TYPE_GRAYSCALE, 16, std::string("\xff\xff\x80\x80", 4), {255, 255, 255, 255},
         {128, 128, 128, 255}},
        {"grey 1", SPNG_COLOR_TYPE_GRAYSCALE, 1, std::string("\x80", 1), {255, 255, 255, 255}, {0, 0, 0, 255}},
        {"grey alpha", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, std::string("\x40\x80\xc0\xff", 4), {64, 64, 64, 128},
         {192, 192, 192, 255}},
        {"rgb 8", SPNG_COLOR_TYPE_TRUECOLOR, 8, std::string("\x01\x02\x03\xfa\xfb\xfc", 6), {1, 2, 3, 255},
         {250, 251, 252, 255}},
        {"rgba 16", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16,
         std::string("\xff\xff\x00\x00\x80\x80\xff\xff" "\x00\x00\xff\xff\x00\x00\x00\x00", 16), {255, 0, 128, 255},
         {0, 255, 0, 0}},
        {"palette with transparency", SPNG_COLOR_TYPE_INDEXED, 8, std::string("\x00\x01", 2), {10, 20, 30, 0},
         {200, 150, 100, 255}, &plte, &trns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a 2 x 1 PNG built from the raw row with the given header fields and the
        // optional palette and transparency chunks.
        auto bytes = encode_raw_png(2, 1, c.colour_type, c.depth, c.raw, c.plte, c.trns);
        auto img = image::decode(bytes);
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(at(*img, 0, 0), c.first);
        EXPECT_EQ(at(*img, 1, 0), c.second);
    }
}

// The output has the screen's size. Pixels outside the frame and pixels with the transparent index
// are all zero; the rest take their palette colour at full alpha. The frame's indices run row by
// row, so (1, 1) is index 0 (red), (2, 1) is index 1 (blue), (1, 2) is index 2 (transparent) and
// (2, 2) is index 0 again.
TEST(ImageDecode, GifFirstFrameSitsOnATransparentCanvas)
{
    // A 2x2 frame at (1, 1) of a 4x3 screen, index 2 transparent.
    const std::vector<GifColorType> palette = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    auto bytes = encode_gif(4, 3, palette, 1, 1, 2, 2, {0, 1, 2, 0}, 2);
    auto img = image::decode(bytes);
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ(img->width, 4u);
    ASSERT_EQ(img->height, 3u);
    EXPECT_EQ(at(*img, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(*img, 1, 1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(*img, 2, 1), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(*img, 1, 2), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(*img, 2, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(*img, 3, 2), (Pixel{0, 0, 0, 0}));
}

// Data with an unrecognised signature is refused with one fixed message rather than a decoder
// error. This includes short starts of real formats: a four-byte PNG signature, a bare JPEG start
// marker, a GIF header with an unknown version and a RIFF file that is not WebP.
TEST(ImageDecode, UnknownDataIsRefused)
{
    const std::string cases[] = {
        "",
        "<!DOCTYPE html><html><body>Not Found</body></html>",
        std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16),
        std::string("\x89PNG", 4),
        "GIF90a",
        std::string("\xff\xd8", 2),
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        auto img = image::decode(bytes);
        ASSERT_FALSE(img);
        EXPECT_EQ(img.error(), "The image format could not be determined");
    }
}

// Damage that keeps the signature must fail inside the format's decoder, whose error text carries
// that format's prefix. The 12-byte cut must still be recognised; for WebP that is exactly RIFF,
// the size and WEBP.
TEST(ImageDecode, TruncatedAndCorruptFilesFailWithTheDecodersText)
{
    const auto picture = checker(64, 48);
    std::vector<std::uint8_t> indices(64 * 48, 1);
    const std::vector<GifColorType> palette = {{0, 0, 0}, {255, 255, 255}};
    struct Source {
        const char* prefix;
        std::string bytes;
    };
    const Source sources[] = {
        {"Format error decoding PNG: ", png_bytes(picture)},
        {"Format error decoding JPEG: ", encode_jpeg(picture)},
        {"Format error decoding WebP: ", encode_webp_lossless(picture)},
        {"Format error decoding GIF: ", encode_gif(64, 48, palette, 0, 0, 64, 48, indices)},
    };
    for (const auto& source : sources) {
        const auto& good = source.bytes;
        // The intact bytes decode, so every failure below comes from the damage.
        ASSERT_TRUE(image::decode(good)) << source.prefix;
        std::vector<std::pair<std::string, std::string>> bad;
        for (std::size_t keep : {std::size_t(12), std::size_t(20), good.size() / 2, good.size() - 24})
            bad.emplace_back("truncated to " + std::to_string(keep), good.substr(0, keep));
        // Noise over the middle of the data.
        std::string noisy = good;
        // Bits are flipped in every third byte, leaving the first and last 16 bytes intact so the
        // signature is still found.
        for (std::size_t i = 16; i < noisy.size() - 16; i += 3)
            noisy[i] = char(noisy[i] ^ 0x5a);
        bad.emplace_back("noise", noisy);
        for (const auto& [what, bytes] : bad) {
            SCOPED_TRACE(std::string(source.prefix) + what);
            auto img = image::decode(bytes);
            ASSERT_FALSE(img);
            EXPECT_EQ(img.error().rfind(source.prefix, 0), 0u) << img.error();
        }
    }
}

TEST(ImageDecode, PngWithBadChecksumFails)
{
    auto png = png_bytes(checker(8, 8));
    auto idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // Flip a bit of the chunk's CRC, leaving its data intact.
    const auto length = (std::uint32_t(std::uint8_t(png[idat - 4])) << 24) | (std::uint8_t(png[idat - 3]) << 16) |
                        (std::uint8_t(png[idat - 2]) << 8) | std::uint8_t(png[idat - 1]);
    // The chunk length is the big-endian word just before the type, and the CRC follows the 4-byte
    // type and the data. With a length of 30, the CRC starts at idat + 34.
    const auto crc = idat + 4 + length;
    png[crc] = char(png[crc] ^ 1);
    auto img = image::decode(png);
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error().rfind("Format error decoding PNG: ", 0), 0u) << img.error();
}

// Size is checked from the header before any pixel data is read. Every case fails, but only those
// over the limit fail with the limit text: 8192 x 16384 passes that check and fails later for lack
// of data, while one more row is refused.
TEST(ImageDecode, DecodedSizeIsLimitedFromTheHeader)
{
    const std::string limit = "Memory limit exceeded: ";
    auto jpeg = encode_jpeg(checker(16, 16));
    // VP8X header of a 16384 x 16384 canvas and nothing else.
    std::string vp8x = std::string("RIFF\x16\x00\x00\x00WEBPVP8X\x0a\x00\x00\x00", 20) +
                       std::string("\x00\x00\x00\x00\xff\x3f\x00\xff\x3f\x00", 10);
    const std::vector<GifColorType> palette = {{0, 0, 0}, {255, 255, 255}};
    // A 1 x 1 frame on a 65535 x 65535 screen: the screen size, not the frame's, must trigger the
    // limit.
    auto gif = encode_gif(65535, 65535, palette, 0, 0, 1, 1, {1});

    struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    };
    // In the WebP case, the RIFF size 0x16 is 22: "WEBP", the 8-byte chunk header and 10 bytes of
    // payload. Width and height are stored minus one in three little-endian bytes each, so 0x3fff
    // + 1 gives 16384.
    const Case cases[] = {
        {"png 60000 x 60000", png_header_only(60000, 60000), true},
        {"png at the limit", png_header_only(8192, 16384), false},
        {"png one row over", png_header_only(8192, 16385), true},
        {"jpeg 60000 x 60000", with_jpeg_size(jpeg, 60000, 60000), true},
        {"webp 16384 x 16384", vp8x, true},
        {"gif 65535 x 65535", gif, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = image::decode(c.bytes);
        ASSERT_FALSE(img); // the limit, or missing image data
        EXPECT_EQ(img.error().rfind(limit, 0) == 0, c.refused) << img.error();
    }
}

// encode_png must write an 8-bit RGBA PNG from which decode_png gets back every byte.
TEST(ImageEncode, PngRoundTripsRgba)
{
    // Alpha (255 - x) varies along the row, so the alpha channel must survive the round trip along
    // with the colours; x * 7 stays below 256 for x up to 32.
    auto picture = make_picture(33, 7, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{std::uint8_t(x * 7), std::uint8_t(y * 30), std::uint8_t(x ^ y), std::uint8_t(255 - x)};
    });
    auto png = image::encode_png(picture);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Colour type 6 (RGBA), depth 8.
    EXPECT_EQ(png->substr(24, 2), std::string("\x08\x06", 2));
    auto back = image::decode_png(*png);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, 33u);
    EXPECT_EQ(back->height, 7u);
    EXPECT_EQ(back->pixels, picture.pixels);
}

// Random damage must give either an image whose buffer is width x height x 4 bytes or a non-empty
// error, never a crash.
TEST(ImageDecode, RandomlyDamagedFilesNeverCrash)
{
    const auto picture = checker(40, 30);
    std::vector<std::uint8_t> indices(40 * 30);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = std::uint8_t(i % 3);
    const std::vector<GifColorType> palette = {{0, 0, 0}, {255, 255, 255}, {9, 99, 199}};
    const std::string sources[] = {
        png_bytes(picture),
        encode_jpeg(picture),
        encode_webp_lossless(picture),
        encode_gif(40, 30, palette, 0, 0, 40, 30, indices, 1, true),
    };
    // A fixed seed makes the damage repeatable, so a failing round can be reproduced.
    std::mt19937 rng(1234);
    for (const auto& good : sources) {
        for (int round = 0; round < 150; ++round) {
            std::string bytes = good;
            // One to eight random bytes are overwritten. In about one round in four, the data is
            // also cut to a random shorter length, possibly zero, which leaves nothing to
            // recognise.
            const int flips = 1 + int(rng() % 8);
            for (int f = 0; f < flips; ++f)
                bytes[rng() % bytes.size()] = char(rng());
            if (rng() % 4 == 0)
                bytes.resize(rng() % bytes.size());
            auto img = image::decode(bytes);
            if (img)
                EXPECT_EQ(img->pixels.size(), std::size_t(img->width) * img->height * 4);
            else
                EXPECT_FALSE(img.error().empty());
        }
    }
}

// The decoder must undo the inverted CMYK storage and output red at full alpha.
TEST(ImageDecode, CmykJpegBecomesRgb)
{
    // Stored as Adobe software writes CMYK (inverted, with its marker): no
    // cyan, full magenta and yellow, no black, i.e. red.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer; it is copied into a string below and released
    // with free.
    jpeg_mem_dest(&cinfo, &buf, &size);
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before calling it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(8 * 4);
    // Every pixel of the row holds C 255, M 0, Y 0 and K 255 as stored, and the same row is
    // written for all eight lines.
    for (std::size_t i = 0; i < row.size(); i += 4) {
        row[i] = 255;
        row[i + 1] = 0;
        row[i + 2] = 0;
        row[i + 3] = 255;
    }
    while (cinfo.next_scanline < 8) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string jpeg(reinterpret_cast<const char*>(buf), size);
    std::free(buf);

    auto img = image::decode(jpeg);
    ASSERT_TRUE(img) << img.error();
    auto p = at(*img, 4, 4);
    EXPECT_NEAR(p[0], 255, 3);
    EXPECT_NEAR(p[1], 0, 3);
    EXPECT_NEAR(p[2], 0, 3);
    // JPEG carries no alpha, so the decoder must set it to 255.
    EXPECT_EQ(p[3], 255);
}
