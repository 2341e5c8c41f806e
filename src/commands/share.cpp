/*
 * Builds a share card for a face plan and delivers it in one of three ways: as a PNG data URL, as
 * a file, or as clipboard pixels. Every command reads the same card arguments. make_card downloads
 * the picture with download_share_picture and hands the bytes, with the plan id, to
 * render_share_image, which gives PNG bytes. Each failing step becomes an error reply, and the
 * save and copy commands also log their own failures.
 */
#include "commands/share.h"

#include "api/share.h"
#include "core/args.h"
#include "core/fileio.h"
#include "core/text.h"
#include "modules/share/base64.h"
#include "modules/share/share_card.h"
#include "platform/app_context.h"
#include "platform/image/image.h"
#include "platform/log.h"

namespace vesper {

namespace {

constexpr const char* kTarget = "vesper_lib::commands::share";

// Keeps only the two arguments the card needs; the name is checked for presence and then dropped.
struct CardArgs {
    std::string plan_id;
    std::string picture_url;
};

// planId, name (required, unused), pictureUrl, in this order.
std::optional<CardArgs> read_card_args(ArgReader& reader)
{
    auto plan_id = reader.text("planId");
    auto name = reader.text("name");
    auto picture_url = reader.text("pictureUrl");
    // All three are read before the check, so a call missing several arguments is still rejected
    // only once.
    if (!plan_id || !name || !picture_url)
        return std::nullopt;
    return CardArgs{std::move(*plan_id), std::move(*picture_url)};
}

asio::awaitable<Result<std::string>> make_card(AppContext& app, const CardArgs& args)
{
    auto picture = co_await download_share_picture(args.picture_url);
    // Download errors are passed on unchanged, so network and general errors keep their kind.
    if (!picture)
        co_return unexpected(std::move(picture).error());
    co_return render_share_image(app, args.plan_id, *picture);
}

asio::awaitable<Reply> generate_share_image(AppContext& app, JsonDoc json)
{
    ArgReader reader("generate_share_image", json);
    auto args = read_card_args(reader);
    if (!args)
        co_return reader.rejection();
    auto png = co_await make_card(app, *args);
    if (!png)
        co_return Reply::error(png.error());
    // The PNG bytes are base64-encoded behind a PNG data URL prefix and sent as text.
    co_return Reply::text("data:image/png;base64," + base64_encode(*png));
}

asio::awaitable<Reply> save_share_image(AppContext& app, JsonDoc json)
{
    ArgReader reader("save_share_image", json);
    auto args = read_card_args(reader);
    // savePath is read after the card arguments, and a missing one of either kind rejects the
    // command before any download.
    auto save_path = reader.text("savePath");
    if (!args || !save_path)
        co_return reader.rejection();
    auto png = co_await make_card(app, *args);
    if (!png)
        co_return Reply::error(png.error());
    // Written where the user chose; no folder is created.
    const std::filesystem::path path(*save_path);
    if (auto written = write_file_atomic(path, *png); !written) {
        const auto& failure = written.error();
        LOG_ERROR(kTarget, "Failed to save share image to {}: {}", quoted_path(path), failure.text());
        // A nonzero errno is kept as an errno error. Otherwise the failure's message text is used.
        co_return Reply::error(failure.err != 0 ? AppError::io_errno(failure.err)
                                                : AppError::io_message(failure.message));
    }
    co_return Reply::null();
}

asio::awaitable<Reply> copy_share_image(AppContext& app, JsonDoc json)
{
    ArgReader reader("copy_share_image", json);
    auto args = read_card_args(reader);
    if (!args)
        co_return reader.rejection();
    auto png = co_await make_card(app, *args);
    if (!png)
        co_return Reply::error(png.error());
    // The clipboard takes raw pixels with a width and a height, so the rendered PNG is decoded
    // again.
    auto card = image::decode_png(*png);
    if (!card) {
        LOG_ERROR(kTarget, "Failed to decode generated PNG for clipboard: {}", card.error());
        co_return Reply::error(AppError::image(card.error()));
    }
    auto copied = app.clipboard().put_image(static_cast<int>(card->width), static_cast<int>(card->height),
                                            std::move(card->pixels));
    if (!copied) {
        auto text = fmt::format("Failed to copy image to clipboard: {}", copied.error());
        LOG_ERROR(kTarget, "{}", text);
        co_return Reply::error(AppError::general(text));
    }
    co_return Reply::null();
}

const CommandEntry kCommands[] = {
    {"generate_share_image", nullptr, generate_share_image},
    {"save_share_image", nullptr, save_share_image},
    {"copy_share_image", nullptr, copy_share_image},
};

} // namespace

std::span<const CommandEntry> share_commands() { return kCommands; }

} // namespace vesper
