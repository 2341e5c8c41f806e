// download_and_cache_image: a picture downloaded once into image_cache.
#include <system_error>

#include "api/image_cache.h"
#include "commands/cache/cache.h"
#include "core/args.h"
#include "core/text.h"
#include "modules/cache/image_cache.h"
#include "platform/app_context.h"

namespace vesper {

namespace {

asio::awaitable<Reply> download_and_cache_image(AppContext& app, JsonDoc args)
{
    ArgReader reader("download_and_cache_image", args);
    auto url = reader.text("url");
    if (!url)
        co_return reader.rejection();

    auto path = cached_image_path(app, *url);
    if (!path)
        co_return Reply::error(path.error());
    // Anything at the path, even an empty file, is the cached picture.
    std::error_code ec;
    if (std::filesystem::status(*path, ec).type() != std::filesystem::file_type::not_found && !ec)
        co_return Reply::text(display_path(*path));

    // Written to its file as it arrives.
    ImageCacheFile file(app, *url);
    auto size = co_await api::download_image(*url, [&file](std::string_view piece) { return file.write(piece); });
    if (!size)
        co_return Reply::error(file.error() ? *file.error() : size.error());
    auto saved = file.commit();
    if (!saved)
        co_return Reply::error(saved.error());
    co_return Reply::text(display_path(*saved));
}

const CommandEntry kCommands[] = {
    {"download_and_cache_image", nullptr, download_and_cache_image},
};

} // namespace

std::span<const CommandEntry> image_cache_commands() { return kCommands; }

} // namespace vesper
