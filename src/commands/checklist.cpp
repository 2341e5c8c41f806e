/*
 * Exposes the checklist preferences as two commands. get_checklist_prefs returns the stored text
 * unparsed as raw JSON. save_checklist_prefs stores whatever JSON value comes under "prefs" and
 * replies null on success.
 */
#include "commands/checklist.h"

#include "core/args.h"
#include "modules/checklist.h"

namespace vesper {

namespace {

asio::awaitable<Reply> get_checklist_prefs_command(AppContext& app, JsonDoc)
{
    auto prefs = load_checklist_prefs(app);
    if (!prefs)
        co_return Reply::error(prefs.error());
    // The loaded prefs are already JSON text, so they pass through without being parsed again.
    co_return Reply::raw(std::move(*prefs));
}

asio::awaitable<Reply> save_checklist_prefs_command(AppContext& app, JsonDoc args)
{
    ArgReader reader("save_checklist_prefs", args);
    // Any JSON type is accepted here; its shape is not checked before saving.
    auto prefs = reader.any("prefs");
    if (!prefs)
        co_return reader.rejection();
    if (auto saved = save_checklist_prefs(app, *prefs); !saved)
        co_return Reply::error(saved.error());
    co_return Reply::null();
}

const CommandEntry kCommands[] = {
    {"get_checklist_prefs", nullptr, get_checklist_prefs_command},
    {"save_checklist_prefs", nullptr, save_checklist_prefs_command},
};

} // namespace

std::span<const CommandEntry> checklist_commands() { return kCommands; }

} // namespace vesper
