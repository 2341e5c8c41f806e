// config.toml in the application-local-data directory.
#include "modules/settings/settings.h"

#include <cerrno>
#include <sys/stat.h>

#include "core/fileio.h"
#include "core/text.h"
#include "platform/app_context.h"
#include "platform/log.h"

namespace vesper {

namespace {

constexpr const char* kTarget = "vesper_lib::modules::settings";

bool exists_following_links(const std::filesystem::path& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

Result<std::filesystem::path> settings_path(AppContext& app)
{
    auto dir = app.paths().app_local_data_dir();
    if (!dir) {
        LOG_ERROR(kTarget, "Failed to get app local data dir for settings: {}", dir.error());
        return unexpected(AppError::general(dir.error()));
    }
    if (auto made = create_dir_all(*dir); !made) {
        LOG_ERROR(kTarget, "Failed to create settings directory {}: {}", quoted_path(*dir), made.error().text());
        return unexpected(AppError::io_message(made.error().text()));
    }
    return *dir / "config.toml";
}

Result<AppSettings> load_settings(AppContext& app)
{
    auto path = VESPER_TRY(settings_path(app));

    if (!exists_following_links(path)) {
        AppSettings defaults;
        std::string text = settings_to_toml(defaults);
        auto created = create_file_exclusive(path, text);
        if (created)
            return defaults;
        // Written in between by another call: read what it wrote.
        if (created.error().err != EEXIST) {
            LOG_ERROR(kTarget, "Failed to write default settings to {}: {}", quoted_path(path), created.error().text());
            return unexpected(AppError::io_message(created.error().text()));
        }
    }

    auto text = read_text_file(path, kSettingsFileLimit);
    if (!text) {
        LOG_ERROR(kTarget, "Failed to read settings from {}: {}", quoted_path(path), text.error().text());
        return unexpected(AppError::io_message(text.error().text()));
    }
    auto settings = settings_from_toml(*text);
    if (!settings) {
        LOG_WARN(kTarget, "Failed to parse settings, using defaults: {}", settings.error());
        return AppSettings{};
    }
    return *settings;
}

Result<void> save_settings(AppContext& app, const AppSettings& settings)
{
    auto path = VESPER_TRY(settings_path(app));
    std::string text = settings_to_toml(settings);
    if (auto written = write_file_atomic(path, text, {.sync = true, .max_bytes = kSettingsFileLimit}); !written) {
        LOG_ERROR(kTarget, "Failed to write settings to {}: {}", quoted_path(path), written.error().text());
        return unexpected(AppError::io_message(written.error().text()));
    }
    return {};
}

} // namespace vesper
