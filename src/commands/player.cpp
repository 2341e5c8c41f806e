/*
 * Serves player_lookup. It passes the query text to api::search_player and replies with the
 * profile JSON text unchanged, or with the lookup's error.
 */
#include "commands/player.h"

#include "api/player.h"
#include "core/args.h"
#include "platform/app_context.h"

namespace vesper {

namespace {

asio::awaitable<Reply> player_lookup(AppContext& app, JsonDoc args)
{
    ArgReader reader("player_lookup", args);
    auto query = reader.text("query");
    if (!query)
        co_return reader.rejection();
    auto player = co_await api::search_player(app.services(), std::move(*query));
    if (!player)
        co_return Reply::error(player.error());
    co_return Reply::raw(std::move(*player));
}

const CommandEntry kCommands[] = {
    {"player_lookup", nullptr, player_lookup},
};

} // namespace

std::span<const CommandEntry> player_commands() { return kCommands; }

} // namespace vesper
