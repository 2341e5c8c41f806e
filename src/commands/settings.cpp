/*
 * Reads and writes the app settings with two synchronous handlers. Their entries fill
 * CommandEntry's second slot and leave the coroutine slot null.
 */
#include "commands/settings.h"

#include "core/args.h"
#include "modules/settings/settings.h"

namespace vesper {

namespace {

Reply get_settings(AppContext& app, const JsonDoc&)
{
    auto settings = load_settings(app);
    if (!settings)
        return Reply::error(settings.error());
    // The loaded settings are turned back into JSON text by settings_json_text and sent raw.
    return Reply::raw(settings_json_text(*settings));
}

Reply update_settings(AppContext& app, const JsonDoc& args)
{
    ArgReader reader("update_settings", args);
    // "settings" is parsed by settings_from_json. A failed parse leaves the rejection in the
    // reader, and nothing is saved.
    auto settings = reader.read_as<AppSettings>("settings", [](const JsonView& v) { return settings_from_json(v); });
    if (!settings)
        return reader.rejection();
    if (auto saved = save_settings(app, *settings); !saved)
        return Reply::error(saved.error());
    return Reply::null();
}

const CommandEntry kCommands[] = {
    {"get_settings", get_settings, nullptr},
    {"update_settings", update_settings, nullptr},
};

} // namespace

std::span<const CommandEntry> settings_commands() { return kCommands; }

} // namespace vesper
