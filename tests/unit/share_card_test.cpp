// The share card: layout, fade, compositing, QR code, text and failures.
#include <gtest/gtest.h>

#include <fstream>

#include "build_config.h"
#include "modules/share/qr_code.h"
#include "modules/share/share_card.h"
#include "modules/share/text_drawing.h"
#include "platform/app_context.h"
#include "platform/image/image.h"
#include "platform/unavailable_services.h"
#include "support/invoke.h"
#include "support/pictures.h"

using namespace vesper;
using namespace vesper::test;
namespace fs = std::filesystem;

namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Renders share cards through render_share_image and checks the decoded PNG pixel by pixel. The
// picture is centred in a column at least 800 px wide between black bars, its bottom rows fade,
// and a 160-row footer band below it holds a white square with the QR code and two text lines. The
// ShareCard fixture gives each test a temporary home and an application whose font is found in the
// build folder, and render decodes the result. QR contents are read back with zbarimg, and the
// failure tests pin the order in which rendering steps report errors. kFooter is the band's
// colour.
constexpr Pixel kFooter = {17, 17, 17, 255};
constexpr Pixel kWhite = {255, 255, 255, 255};
constexpr Pixel kBlack = {0, 0, 0, 255};

Pixel at(const image::RgbaImage& img, std::uint32_t x, std::uint32_t y)
{
    // Copies one pixel's four channels in R, G, B, A order, as the alpha checks below assume.
    const auto* p = img.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// An application whose executable lies in exe_dir (the build folder: the
// font is found there).
std::unique_ptr<AppContext> make_app(const fs::path& data_home, fs::path exe_dir = VESPER_BUILD_OUTPUT_DIR)
{
    return std::make_unique<AppContext>(Paths::make(data_home, std::move(exe_dir)), ServiceSettings{},
                                        std::make_unique<UnavailableClipboard>("none"),
                                        std::make_unique<NoNotifications>());
}

// Both the PNG bytes as returned and the same image decoded, so tests can compare bytes or pixels.
struct Rendered {
    std::string png;
    image::RgbaImage card;
};

class ShareCard : public ::testing::Test {
protected:
    Rendered render(const std::string& picture, const std::string& content = "ART123")
    {
        auto png = render_share_image(*m_app, content, picture);
        // A failure is recorded without stopping the test and the card stays default-constructed,
        // so the caller's size assertions fail as well.
        if (!png)
            ADD_FAILURE() << app_error_text(png.error());
        Rendered out;
        if (!png)
            return out;
        out.png = *png;
        auto card = image::decode_png(*png);
        if (!card)
            ADD_FAILURE() << card.error();
        else
            out.card = std::move(*card);
        return out;
    }

    TempDir m_home;
    // Initialised after m_home, since members are built in declaration order and make_app needs
    // its path.
    std::unique_ptr<AppContext> m_app = make_app(m_home.path());
};

// Pixels of the footer band that differ from its colour, inside rows [y0, y1).
struct Ink {
    // Bounds start inverted so the first inked pixel sets all four; with count 0 they stay
    // inverted and mean nothing.
    std::uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
    int count = 0;
};

// Scans columns [x0, x1) of rows [y0, y1) and grows the box around every pixel not exactly
// kFooter, so anti-aliased edges count as ink.
Ink ink_in_rows(const image::RgbaImage& card, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1)
{
    Ink ink;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            if (at(card, x, y) != kFooter) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

// The QR code's bytes as encoded (-Sbinary: no guess at their character set).
std::string zbar_decode(const fs::path& png)
{
    // --raw prints only the decoded data and -q hides status lines; only standard output is
    // returned.
    auto r = run_program({"zbarimg", "--raw", "-q", "-Sbinary", png.string()});
    return r.out;
}

} // namespace

TEST_F(ShareCard, SizeAndPictureColumnFollowThePictureSize)
{
    struct Case {
        std::uint32_t w, h, card_w, card_h, x;
    };
    // Width is max(800, w), the picture starts at (card_w - w) / 2 rounded down, height is h +
    // 160: 601 wide gives (800 - 601) / 2 = 99, and a 1 x 1 picture sits at 399 on a 161-row card.
    const Case cases[] = {
        {600, 400, 800, 560, 100},
        {1200, 900, 1200, 1060, 0},
        {601, 300, 800, 460, 99},
        {800, 50, 800, 210, 0},
        {1, 1, 800, 161, 399},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto card = render(png_bytes(solid_picture(c.w, c.h, 200, 40, 10))).card;
        ASSERT_EQ(card.width, c.card_w);
        ASSERT_EQ(card.height, c.card_h);
        // Row 0 lies above the fade for pictures of 40 rows or more.
        const Pixel picture = c.h >= 40 ? Pixel{200, 40, 10, 255} : at(card, c.x, 0);
        EXPECT_EQ(at(card, c.x, 0), picture);
        EXPECT_EQ(at(card, c.x + c.w - 1, 0), picture);
        if (c.x > 0)
            EXPECT_EQ(at(card, c.x - 1, 0), kBlack);
        if (c.x + c.w < c.card_w)
            EXPECT_EQ(at(card, c.x + c.w, 0), kBlack);
        // Footer band from row h, the white square and the QR code at the right.
        EXPECT_EQ(at(card, 0, c.h), kFooter);
        EXPECT_EQ(at(card, c.card_w - 1, c.card_h - 1), kFooter);
        // The white square spans 130 px from card_w - 155 and rows h+15 to h+144; the QR code
        // spans 120 px from card_w - 150 and rows h+20 to h+139, leaving a 5 px margin on every
        // side.
        const std::uint32_t sq = c.card_w - 155, qr = c.card_w - 150;
        EXPECT_EQ(at(card, sq - 1, c.h + 15), kFooter);
        EXPECT_EQ(at(card, sq, c.h + 14), kFooter);
        EXPECT_EQ(at(card, sq, c.h + 15), kWhite);
        EXPECT_EQ(at(card, sq + 129, c.h + 144), kWhite);
        EXPECT_EQ(at(card, sq + 130, c.h + 144), kFooter);
        EXPECT_EQ(at(card, sq, c.h + 145), kFooter);
        // A finder pattern's dark corner starts exactly at the QR code's origin.
        EXPECT_EQ(at(card, qr, c.h + 20), kBlack);
        // Each corner is checked on both sides of its edge, pinning the QR code to the exact
        // pixel.
        EXPECT_EQ(at(card, qr - 1, c.h + 20), kWhite);
        EXPECT_EQ(at(card, qr, c.h + 19), kWhite);
        EXPECT_EQ(at(card, qr + 119, c.h + 20), kBlack);
        EXPECT_EQ(at(card, qr + 120, c.h + 20), kWhite);
        EXPECT_EQ(at(card, qr, c.h + 139), kBlack);
        EXPECT_EQ(at(card, qr, c.h + 140), kWhite);
    }
}

TEST_F(ShareCard, BottomFortyRowsFadeInSinglePrecision)
{
    auto card = render(png_bytes(solid_picture(600, 100, 255, 255, 255))).card;
    // 100 picture rows plus the 160-row footer; the fade covers rows 60 to 99, so band is h - 40.
    ASSERT_EQ(card.height, 260u);
    const std::uint32_t band = 60;
    struct Row {
        std::uint32_t d;
        std::uint8_t value;
    };
    // On a white picture each row shows its fade factor directly, from 255 at d = 0 down to 6 at d
    // = 39.
    for (Row row : {Row{0, 255}, Row{1, 249}, Row{14, 165}, Row{39, 6}}) {
        SCOPED_TRACE(row.d);
        EXPECT_EQ(at(card, 100, band + row.d), (Pixel{row.value, row.value, row.value, 255}));
        EXPECT_EQ(at(card, 699, band + row.d), (Pixel{row.value, row.value, row.value, 255}));
        // The black bars stay black.
        EXPECT_EQ(at(card, 99, band + row.d), kBlack);
    }
    EXPECT_EQ(at(card, 300, band - 1), kWhite);
    for (std::uint32_t d = 1; d < 40; ++d)
        EXPECT_LT(at(card, 300, band + d)[0], at(card, 300, band + d - 1)[0]) << d;
    EXPECT_EQ(at(card, 300, 100), kFooter);
}

TEST_F(ShareCard, ShortPictureIsFadedInEveryRow)
{
    auto card = render(png_bytes(solid_picture(800, 10, 200, 200, 200))).card;
    ASSERT_EQ(card.height, 170u);
    EXPECT_EQ(at(card, 400, 0), (Pixel{200, 200, 200, 255}));
    // The values match 200 * (255 - a) / 255 rounded down: a = 6 gives 195.3, so 195, and a = 57
    // gives 155.3, so 155.
    EXPECT_EQ(at(card, 400, 1), (Pixel{195, 195, 195, 255})); // a = 6
    EXPECT_EQ(at(card, 400, 9), (Pixel{155, 155, 155, 255})); // a = 57
    for (std::uint32_t y = 1; y < 10; ++y)
        EXPECT_LT(at(card, 400, y)[0], at(card, 400, y - 1)[0]) << y;
    EXPECT_EQ(at(card, 400, 10), kFooter);
}

TEST_F(ShareCard, TransparentPictureIsCompositedOverBlack)
{
    // Left half partly transparent, right half fully transparent.
    auto picture = make_picture(800, 60, [](std::uint32_t x, std::uint32_t) {
        return x < 400 ? Pixel{200, 100, 50, 128} : Pixel{255, 255, 255, 0};
    });
    auto card = render(png_bytes(picture)).card;
    ASSERT_EQ(card.height, 220u);
    // Alpha 128 over black scales each channel by 128/255: 200 gives 100.4, so 100, then 50 and
    // 25; alpha 0 leaves plain black.
    EXPECT_EQ(at(card, 10, 5), (Pixel{100, 50, 25, 255}));
    EXPECT_EQ(at(card, 500, 5), kBlack);
}

TEST_F(ShareCard, EveryKnownFormatMakesACard)
{
    auto picture = solid_picture(640, 480, 30, 60, 90);
    // One index per pixel, all 0, so every GIF pixel takes the first palette colour.
    std::vector<std::uint8_t> indices(640 * 480, 0);
    const std::pair<const char*, std::string> cases[] = {
        {"jpeg", encode_jpeg(picture)},
        {"webp", encode_webp_lossless(picture)},
        {"gif", encode_gif(640, 480, {{30, 60, 90}, {0, 0, 0}}, 0, 0, 640, 480, indices)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        auto card = render(bytes).card;
        // 640 wide gives the 800-px minimum and 480 + 160 = 640 rows; (400, 100) lies in the
        // picture, above its fade.
        ASSERT_EQ(card.width, 800u);
        ASSERT_EQ(card.height, 640u);
        auto p = at(card, 400, 100);
        // JPEG is lossy, so channels may drift by up to 2.
        EXPECT_NEAR(p[0], 30, 2);
        EXPECT_NEAR(p[1], 60, 2);
        EXPECT_NEAR(p[2], 90, 2);
    }
}

TEST_F(ShareCard, QrCodeHoldsThePayloadAndTheIdLineFollowsIt)
{
    const auto picture = png_bytes(solid_picture(300, 200, 90, 90, 90));
    struct Case {
        std::string content, payload;
    };
    // ART is put in front unless the content already starts with upper-case ART: "123" and
    // "art123" both gain it, and empty content becomes just ART.
    const Case cases[] = {
        {"ART123", "ART123"},
        {"123", "ART123"},
        {"art123", "ARTart123"},
        {"", "ART"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "ART\xE6\x97\xA5\xE6\x9C\xAC"}, // UTF-8 bytes, not Kanji mode
        {std::string("A\0B", 3), std::string("ARTA\0B", 6)},
        {"ART1234567890123456789", "ART1234567890123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(share_payload(c.content), c.payload);
        auto rendered = render(picture, c.content);
        ASSERT_FALSE(rendered.png.empty());
        auto file = m_home.path() / "card.png";
        std::ofstream(file, std::ios::binary) << rendered.png;
        EXPECT_EQ(zbar_decode(file), c.payload);
    }
    // The card depends only on the payload: "123" and "ART123" give the same bytes.
    EXPECT_EQ(render(picture, "123").png, render(picture, "ART123").png);
    EXPECT_NE(render(picture, "art123").png, render(picture, "ART123").png);
}

TEST_F(ShareCard, TextLinesSitInTheirRowsAndOnlyTheFooterLineIsTranslucent)
{
    auto card = render(png_bytes(solid_picture(1000, 300, 250, 250, 250)), "ART123").card;
    const std::uint32_t h = 300, w = 1000;
    ASSERT_EQ(card.height, h + 160);

    // ID line: grey ink between rows h+85 and h+105, starting near x = 30.
    auto id = ink_in_rows(card, 0, w - 155, h + 60, h + 115);
    ASSERT_GT(id.count, 0);
    EXPECT_GE(id.top, h + 85);
    EXPECT_LT(id.bottom, h + 105);
    EXPECT_GE(id.left, 30u);
    EXPECT_LE(id.left, 34u);
    // Footer line: rows h+125 to h+139.
    auto footer = ink_in_rows(card, 0, w - 155, h + 115, h + 160);
    ASSERT_GT(footer.count, 0);
    EXPECT_GE(footer.top, h + 125);
    EXPECT_LT(footer.bottom, h + 139);
    EXPECT_GE(footer.left, 30u);
    EXPECT_GT(footer.right, id.right); // "Zephra Tools @ ..." is the longer line

    int translucent = 0;
    std::uint8_t min_alpha = 255;
    for (std::uint32_t y = 0; y < card.height; ++y)
        for (std::uint32_t x = 0; x < card.width; ++x) {
            auto p = at(card, x, y);
            // Outside the footer line's box, inclusive at both ends, every pixel must stay opaque.
            const bool in_footer_line = y >= footer.top && y <= footer.bottom && x >= footer.left && x <= footer.right;
            if (p[3] == 255)
                continue;
            ASSERT_TRUE(in_footer_line) << x << "," << y << " alpha " << int(p[3]);
            ++translucent;
            min_alpha = std::min(min_alpha, p[3]);
            // Colour and alpha blend with the same coverage c / 255 into the band.
            bool one_coverage = false;
            // Looks for one coverage c that explains both channels: colour blends the band's 17
            // towards 255, alpha blends 255 towards 100; c = 51 gives colour 64 at alpha 224.
            for (unsigned c = 1; c <= 255 && !one_coverage; ++c)
                one_coverage = p[0] == (17 * (255 - c) + 255 * c) / 255 && p[3] == (255 * (255 - c) + 100 * c) / 255;
            EXPECT_TRUE(one_coverage) << x << "," << y << ": " << int(p[0]) << " alpha " << int(p[3]);
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
        }
    EXPECT_GT(translucent, 50);
    // A faintest alpha between 100 and 200 shows that some pixels are strongly covered.
    EXPECT_GE(min_alpha, 100);
    EXPECT_LT(min_alpha, 200);

    // ID line pixels are opaque greys between the band and 0xAA.
    for (std::uint32_t y = id.top; y <= id.bottom; ++y)
        for (std::uint32_t x = id.left; x <= id.right; ++x) {
            auto p = at(card, x, y);
            EXPECT_EQ(p[3], 255);
            EXPECT_GE(p[0], 17);
            EXPECT_LE(p[0], 170);
        }
}

TEST_F(ShareCard, LongIdLineIsDrawnOverTheQrSquare)
{
    auto card = render(png_bytes(solid_picture(800, 100, 0, 0, 0)), "ART" + std::string(80, '8')).card;
    ASSERT_EQ(card.height, 260u);
    // The white margin left of the QR code, in the ID line's rows.
    int inked = 0;
    // Rows 185 to 204 are h+85 to h+104, the ID line's rows; columns 645 to 649 are the square's
    // margin before the QR code at 650, white unless text crosses it.
    for (std::uint32_t y = 185; y < 205; ++y)
        for (std::uint32_t x = 645; x < 650; ++x)
            inked += at(card, x, y) != kWhite;
    EXPECT_GT(inked, 0);
}

TEST_F(ShareCard, PayloadCapacityIsThatOfVersion40AtLevelM)
{
    const auto picture = png_bytes(solid_picture(10, 10, 1, 2, 3));
    // 2331 bytes fit in byte mode; one more does not.
    auto fits = render_share_image(*m_app, "ART" + std::string(2328, 'z'), picture);
    EXPECT_TRUE(fits) << app_error_text(fits.error());
    auto too_long = render_share_image(*m_app, "ART" + std::string(2329, 'z'), picture);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(app_error_text(too_long.error()), "General application error: QR generation failed: data too long");
}

TEST(QrCode, ShortestSegmentationGivesTheSmallestVersion)
{
    const std::string digits3000(3000, '7');
    struct Case {
        std::string payload;
        int version; // 0: too long
    };
    // 5596 digits is the largest numeric payload at version 40; ART plus 5593 digits has the same
    // length but its letters cannot join the numeric segment, so it no longer fits.
    const Case cases[] = {
        // A NUL is one byte segment among the others: "ART\0" as bytes, then digits.
        {std::string("ART\0", 4) + digits3000, 29},
        {"ART\x01" + digits3000, 29},
        // Version 1 holds 128 bits: 20 for the NUL, 108 for 28 digits.
        {std::string(1, '\0') + std::string(28, '5'), 1},
        {std::string(1, '\0') + std::string(29, '5'), 2},
        // Counts widen from version 10: 180 bytes fit version 9, 181 need 10.
        {std::string(1, '\0') + std::string(179, 'z'), 9},
        {std::string(1, '\0') + std::string(180, 'z'), 10},
        {std::string(5596, '1'), 40},
        {std::string(5597, '1'), 0},
        {"ART" + std::string(5593, '1'), 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.substr(0, 8) + "... (" + std::to_string(c.payload.size()) + " bytes)");
        auto qr = share::encode_qr(c.payload);
        if (c.version == 0) {
            ASSERT_FALSE(qr);
            EXPECT_EQ(qr.error(), "data too long");
            continue;
        }
        ASSERT_TRUE(qr) << qr.error();
        EXPECT_EQ(qr->version, c.version);
        // A reader gets the bytes back: 4 px per module inside a 4-module quiet zone.
        constexpr std::uint32_t kPx = 4, kQuiet = 4;
        // Version 1 has 21 modules, so its image is (21 + 8) * 4 = 116 px square.
        const std::uint32_t side = (qr->modules + 2 * kQuiet) * kPx;
        image::RgbaImage img(side, side, {255, 255, 255, 255});
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                const auto mx = x / kPx, my = y / kPx;
                const bool inside = mx >= kQuiet && my >= kQuiet && mx < qr->modules + kQuiet && my < qr->modules + kQuiet;
                // dark holds one flag per module, row by row, modules flags to a row.
                if (inside && qr->dark[(my - kQuiet) * qr->modules + (mx - kQuiet)]) {
                    auto* p = img.pixel(x, y);
                    p[0] = p[1] = p[2] = 0;
                }
            }
        auto png = image::encode_png(img);
        ASSERT_TRUE(png);
        const auto file = dir.path() / "qr.png";
        std::ofstream(file, std::ios::binary) << *png;
        EXPECT_EQ(zbar_decode(file), c.payload);
    }
}

TEST(CardText, GlyphMasksSitOnWholePixels)
{
    auto file = share::FontFile::open(fs::path(VESPER_BUILD_OUTPUT_DIR) / "resources" / "fonts" / "NotoSansSC-Regular.ttf");
    ASSERT_TRUE(file);
    auto font = share::Font::parse(std::move(*file));
    ASSERT_TRUE(font);
    const share::Colour white = {255, 255, 255, 255};
    auto draw = [&](float x, std::string_view text) {
        image::RgbaImage img(140, 40, {0, 0, 0, 255});
        font->draw_line(img, x, 10.0f, 20.0f, white, text);
        return img;
    };
    // Moves the image right by `by` columns, leaving the first columns black.
    auto shifted = [](const image::RgbaImage& img, std::uint32_t by) {
        image::RgbaImage out(img.width, img.height, {0, 0, 0, 255});
        for (std::uint32_t y = 0; y < img.height; ++y)
            for (std::uint32_t x = by; x < img.width; ++x)
                std::copy_n(img.pixel(x - by, y), 4, out.pixel(x, y));
        return out;
    };

    // Whatever the pen's fraction, a glyph's mask is the one drawn at a whole
    // pixel, moved by 0 px and then, past the half, by 1 px.
    const auto base = draw(30.0f, "1");
    std::uint32_t last = 0;
    for (int tenth = 1; tenth < 10; ++tenth) {
        SCOPED_TRACE(tenth);
        const auto img = draw(30.0f + static_cast<float>(tenth) / 10.0f, "1");
        const bool same = img.pixels == base.pixels, moved = img.pixels == shifted(base, 1).pixels;
        ASSERT_TRUE(same || moved);
        // Once a tenth moves the glyph, every larger tenth must too: it switches from 0 px to 1 px
        // only once.
        ASSERT_GE(moved ? 1u : 0u, last);
        last = moved ? 1 : 0;
    }
    EXPECT_EQ(last, 1u);

    // Repeated glyphs at fractional advances all have that same mask.
    const auto line = draw(30.0f, "1111");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs; // inked column ranges
    // Collects runs of adjacent inked columns; any clear column starts a new run.
    for (std::uint32_t x = 0; x < line.width; ++x) {
        bool inked = false;
        for (std::uint32_t y = 0; y < line.height; ++y)
            inked = inked || line.pixel(x, y)[0] != 0;
        if (inked && (runs.empty() || runs.back().second != x))
            runs.push_back({x, x + 1});
        else if (inked)
            runs.back().second = x + 1;
    }
    ASSERT_EQ(runs.size(), 4u);
    for (const auto& [x0, x1] : runs) {
        // Each run must match the first in width and in every red value, column by column.
        ASSERT_EQ(x1 - x0, runs[0].second - runs[0].first);
        for (std::uint32_t y = 0; y < line.height; ++y)
            for (std::uint32_t dx = 0; dx < x1 - x0; ++dx)
                ASSERT_EQ(line.pixel(x0 + dx, y)[0], line.pixel(runs[0].first + dx, y)[0]) << x0 << "+" << dx << "," << y;
    }
}

TEST(ShareCardFailures, StepsFailInOrder)
{
    TempDir home;
    // An installed layout: bin/ with lib/Vesper/resources/fonts beside it.
    const fs::path bin = home.path() / "bin";
    const fs::path fonts = home.path() / "lib" / "Vesper" / "resources" / "fonts";
    fs::create_directories(bin);
    fs::create_directories(fonts);
    const auto good = png_bytes(solid_picture(20, 20, 5, 5, 5));
    const std::string html = "<html><body>404</body></html>";
    const std::string too_long = std::string(2400, 'q');

    struct Case {
        const char* name;
        std::string picture, content;
        fs::path exe_dir;
        std::string font; // written unless empty
        std::string error;
    };
    // Each case clears the failure before it so the next step's error shows: HTML fails decoding
    // despite a too-long payload, then the payload, an empty exe_dir for the resource lookup, a
    // missing font file, and text that is no font.
    const Case cases[] = {
        {"bad picture first", html, too_long, bin, "",
         "Image error: The image format could not be determined"},
        {"then the payload", good, too_long, bin, "", "General application error: QR generation failed: data too long"},
        {"then the resource dir", good, "ART1", fs::path(), "",
         "General application error: Failed to get resource dir: unknown path"},
        {"then the font file", good, "ART1", bin, "", "IO error: No such file or directory (os error 2)"},
        {"then the font's bytes", good, "ART1", bin, "not a font at all",
         "General application error: Failed to parse font: InvalidFont"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each time so that only cases with font text have a file.
        fs::remove(fonts / "NotoSansSC-Regular.ttf");
        if (!c.font.empty())
            std::ofstream(fonts / "NotoSansSC-Regular.ttf", std::ios::binary) << c.font;
        auto app = make_app(home.path(), c.exe_dir);
        auto png = render_share_image(*app, c.content, c.picture);
        ASSERT_FALSE(png);
        EXPECT_EQ(app_error_text(png.error()), c.error);
    }

    // With the font in the installed place the card renders.
    fs::copy_file(fs::path(VESPER_BUILD_OUTPUT_DIR) / "resources" / "fonts" / "NotoSansSC-Regular.ttf",
                  fonts / "NotoSansSC-Regular.ttf", fs::copy_options::overwrite_existing);
    // With exe_dir bin, the font is found under lib/Vesper beside it, the layout built above.
    auto app = make_app(home.path(), bin);
    EXPECT_TRUE(render_share_image(*app, "ART1", good));
}

TEST(ShareCardFailures, PictureBeyondTheMemoryLimitIsRefused)
{
    TempDir home;
    auto app = make_app(home.path());
    // A 1 x 200000 picture decodes within the limit, but its 800-px-wide card would not.
    auto tall = png_bytes(solid_picture(1, 200000, 0, 0, 0));
    // The card would be 800 x 200160 RGBA pixels, 640,512,000 bytes, which the limit refuses.
    auto png = render_share_image(*app, "ART1", tall);
    ASSERT_FALSE(png);
    EXPECT_EQ(app_error_text(png.error()).rfind("Image error: Memory limit exceeded: ", 0), 0u)
        << app_error_text(png.error());
}
