// The face cache and favourites commands.
#include "commands/cache/cache.h"

#include "core/args.h"
#include "modules/cache/face_cache.h"
#include "modules/cache/favorites.h"

namespace vesper {

namespace {

// Parses the "metadata" argument with face_metadata_from_json. On nullopt the reader holds the
// rejection, and the caller returns it as is.
std::optional<FaceMetadata> read_metadata(ArgReader& reader)
{
    return reader.read_as<FaceMetadata>("metadata", [](const JsonView& v) { return face_metadata_from_json(v); });
}

// Maps a text result to a text reply, or its error to an error reply, for the save and remove
// commands.
Reply text_reply(const Result<std::string>& result)
{
    return result ? Reply::text(*result) : Reply::error(result.error());
}

asio::awaitable<Reply> save_face_to_cache_command(AppContext& app, JsonDoc args)
{
    ArgReader reader("save_face_to_cache", args);
    auto metadata = read_metadata(reader);
    if (!metadata)
        co_return reader.rejection();
    co_return text_reply(save_face_to_cache(app, std::move(*metadata)));
}

asio::awaitable<Reply> get_face_from_cache_command(AppContext& app, JsonDoc args)
{
    ArgReader reader("get_face_from_cache", args);
    auto plan_id = reader.text("planId");
    if (!plan_id)
        co_return reader.rejection();
    auto record = get_face_from_cache(app, *plan_id);
    if (!record)
        co_return Reply::error(record.error());
    // The lookup itself succeeded but found nothing: a cache miss replies null, not an error.
    if (!*record)
        co_return Reply::null();
    // Sent raw, so the compact metadata JSON reaches the caller as an object rather than as a
    // quoted string.
    co_return Reply::raw(face_metadata_compact(**record));
}

asio::awaitable<Reply> save_favorite_command(AppContext& app, JsonDoc args)
{
    ArgReader reader("save_favorite", args);
    auto metadata = read_metadata(reader);
    if (!metadata)
        co_return reader.rejection();
    co_return text_reply(save_favorite(app, std::move(*metadata)));
}

asio::awaitable<Reply> get_all_favorites_command(AppContext& app, JsonDoc)
{
    auto records = get_all_favorites(app);
    if (!records)
        co_return Reply::error(records.error());
    // The array is built by hand from each record's compact JSON. A comma goes before every
    // element but the first, which is detected because "[" alone has size 1. For example, two
    // records give "[a,b]" and none gives "[]".
    std::string json = "[";
    for (const auto& record : *records) {
        if (json.size() > 1)
            json += ',';
        json += face_metadata_compact(record);
    }
    json += ']';
    co_return Reply::raw(std::move(json));
}

asio::awaitable<Reply> remove_favorite_command(AppContext& app, JsonDoc args)
{
    ArgReader reader("remove_favorite", args);
    auto face_code = reader.text("faceCode");
    if (!face_code)
        co_return reader.rejection();
    co_return text_reply(remove_favorite(app, *face_code));
}

const CommandEntry kCommands[] = {
    {"save_face_to_cache", nullptr, save_face_to_cache_command},
    {"get_face_from_cache", nullptr, get_face_from_cache_command},
    {"save_favorite", nullptr, save_favorite_command},
    {"get_all_favorites", nullptr, get_all_favorites_command},
    {"remove_favorite", nullptr, remove_favorite_command},
};

} // namespace

std::span<const CommandEntry> face_cache_commands() { return kCommands; }

} // namespace vesper
