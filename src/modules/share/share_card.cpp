/*
 * Builds the share card as PNG bytes in a fixed order. The decoded picture is centred on a black
 * canvas at least 800 px wide, with a 160 px footer band added below it. The payload's QR code
 * goes on a white square at the footer's right end, and two text lines go into the footer at its
 * left before encoding. Each step that can fail logs under kTarget and returns at once with an
 * AppError, keeping nothing.
 */
#include "modules/share/share_card.h"

#include <algorithm>

#include "build_config.h"
#include "core/fileio.h"
#include "core/text.h"
#include "modules/share/card_drawing.h"
#include "modules/share/qr_code.h"
#include "modules/share/text_drawing.h"
#include "platform/app_context.h"
#include "platform/image/image.h"
#include "platform/log.h"

namespace vesper {

namespace {

constexpr const char* kTarget = "vesper_lib::modules::share";

constexpr std::uint32_t kMinWidth = 800;
constexpr std::uint32_t kFooterHeight = 160;
constexpr std::uint32_t kQrSide = 120;
// 130 px of white behind the 120 px code leaves 5 px of white on each side, which matches the
// -155/-150 and +15/+20 offsets in render_share_image.
constexpr std::uint32_t kQrBacking = 130;

constexpr share::Colour kBlack = {0, 0, 0, 255};
constexpr share::Colour kFooter = {17, 17, 17, 255};
constexpr share::Colour kWhite = {255, 255, 255, 255};
constexpr share::Colour kIdColour = {170, 170, 170, 255};
constexpr share::Colour kFooterText = {255, 255, 255, 100};

constexpr const char* kFooterPrefix = "Zephra Tools @ ";

// The picture centred on black (the odd pixel to the right bar), its bottom
// 40 rows faded, the footer band below it.
Expected<image::RgbaImage, std::string> compose_picture_band(const image::RgbaImage& picture)
{
    const std::uint32_t w = picture.width;
    const std::uint32_t h = picture.height;
    const std::uint64_t card_w = std::max(w, kMinWidth);
    const std::uint64_t card_h = std::uint64_t(h) + kFooterHeight;
    // Checked in 64 bits before any allocation: a 1000 x 600 picture gives a 1000 x 760 card
    // needing 3,040,000 bytes, which must not exceed image::kMaxDecodedBytes.
    if (card_w * card_h * 4 > image::kMaxDecodedBytes)
        return unexpected(fmt::format("Memory limit exceeded: a {}x{} card needs {} bytes, the limit is {}", card_w,
                                      card_h, card_w * card_h * 4, image::kMaxDecodedBytes));

    image::RgbaImage card(static_cast<std::uint32_t>(card_w), static_cast<std::uint32_t>(card_h), kBlack);
    // Left offset of the picture: w = 501 gives (800 - 501) / 2 = 149, so the left bar is 149 px
    // and the right bar 150 px; a picture 800 or more wide gets offset 0.
    share::composite_over_black(card, picture, static_cast<std::uint32_t>((card_w - w) / 2));
    share::fade_band(card, h);
    share::fill_rect(card, 0, h, card_w, kFooterHeight, kFooter);
    return card;
}

std::filesystem::path font_path(const std::filesystem::path& resource_dir)
{
    return resource_dir / "resources" / "fonts" / "NotoSansSC-Regular.ttf";
}

AppError io_error(const IoFailure& failure)
{
    // A non-zero errno wins; only a failure without one is reported by its message text.
    return failure.err != 0 ? AppError::io_errno(failure.err) : AppError::io_message(failure.message);
}

} // namespace

std::string share_payload(std::string_view content)
{
    // Empty content gives just "ART"; a lowercase "art" prefix is not recognised, so "ART" is
    // prepended to it.
    if (content.starts_with("ART"))
        return std::string(content);
    return "ART" + std::string(content);
}

Result<std::string> render_share_image(AppContext& app, std::string_view content, std::string_view picture_bytes)
{
    auto picture = image::decode(picture_bytes);
    if (!picture) {
        LOG_ERROR(kTarget, "Failed to decode face image: {}", picture.error());
        return unexpected(AppError::image(picture.error()));
    }
    auto composed = compose_picture_band(*picture);
    if (!composed) {
        LOG_ERROR(kTarget, "Failed to decode face image: {}", composed.error());
        return unexpected(AppError::image(composed.error()));
    }
    image::RgbaImage card = std::move(*composed);
    const std::uint32_t w = card.width;
    // The picture's height is the footer's top row, and the QR square and text lines are placed
    // from it; the card's width, not the picture's, anchors the code to the right edge.
    const std::uint32_t h = picture->height;
    // Releases the decoded pixels before the QR, font and PNG steps, so only the card is held from
    // here on.
    picture = image::RgbaImage{}; // no longer needed

    const std::string payload = share_payload(content);
    auto qr = share::encode_qr(payload);
    if (!qr) {
        LOG_ERROR(kTarget, "QR code generation failed for {}: {}", payload, qr.error());
        return unexpected(AppError::general(fmt::format("QR generation failed: {}", qr.error())));
    }
    // On an 800-wide card the white square spans x 645 to 774 and rows h + 15 to h + 144, inside
    // the 160-row footer; the code at x 650, row h + 20 fills its middle 120 x 120.
    share::fill_rect(card, std::int64_t(w) - 155, std::int64_t(h) + 15, kQrBacking, kQrBacking, kWhite);
    share::draw_qr(card, *qr, w - 150, h + 20, kQrSide);

    auto resource_dir = app.paths().resource_dir();
    if (!resource_dir) {
        LOG_ERROR(kTarget, "Failed to get resource dir: {}", resource_dir.error());
        return unexpected(AppError::general(fmt::format("Failed to get resource dir: {}", resource_dir.error())));
    }
    const auto path = font_path(*resource_dir);
    auto font_file = share::FontFile::open(path);
    if (!font_file) {
        LOG_ERROR(kTarget, "Failed to load font from {}: {}", quoted_path(path), font_file.error().text());
        return unexpected(io_error(font_file.error()));
    }
    auto font = share::Font::parse(std::move(*font_file));
    if (!font) {
        LOG_ERROR(kTarget, "Failed to parse font: {}", font.error());
        return unexpected(AppError::general(fmt::format("Failed to parse font: {}", font.error())));
    }
    font->draw_line(card, 30.0f, static_cast<float>(h + 85), 20.0f, kIdColour, "ID: " + payload);
    font->draw_line(card, 30.0f, static_cast<float>(h + 125), 14.0f, kFooterText,
                    std::string(kFooterPrefix) + VESPER_SITE_TEXT);

    auto png = image::encode_png(card);
    if (!png) {
        LOG_ERROR(kTarget, "PNG encoding failed: {}", png.error());
        return unexpected(AppError::general(fmt::format("PNG encoding failed: {}", png.error())));
    }
    return std::move(*png);
}

} // namespace vesper
