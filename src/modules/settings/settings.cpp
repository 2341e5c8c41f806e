// config.toml in the application-local-data directory.
#include "modules/settings/settings.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/fileio.h"
#include "core/text.h"
#include "platform/app_context.h"
#include "platform/log.h"

namespace vesper {

namespace {

constexpr const char* kTarget = "vesper_lib::modules::settings";

// Whether the file at path is one the settings could not be read from: a
// regular file whose text is not valid settings, or cannot be read at all.
bool unreadable_settings_file(const std::filesystem::path& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    auto text = read_text_file(path, kSettingsFileLimit);
    return !text || !settings_from_toml(*text);
}

// Keeps the file (its link target) under the first free name of
// config.toml.bak, config.toml.bak.2, ... beside it: a second name for the
// same file where the file system has hard links, else a copy.
Expected<std::filesystem::path, IoFailure> keep_beside(const std::filesystem::path& path)
{
    constexpr int kMaxCopies = 1000;
    for (int n = 1; n <= kMaxCopies; ++n) {
        auto copy = path;
        copy += n == 1 ? std::string(".bak") : fmt::format(".bak.{}", n);
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, copy.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return copy;
        int err = errno;
        if (err == EEXIST)
            continue;
        if (err != EPERM && err != EXDEV && err != ENOTSUP && err != EMLINK)
            return unexpected(IoFailure{err, {}});
        std::error_code ec;
        if (std::filesystem::copy_file(path, copy, std::filesystem::copy_options::none, ec))
            return copy;
        if (ec == std::errc::file_exists)
            continue;
        return unexpected(IoFailure{ec.value(), {}});
    }
    return unexpected(IoFailure{EEXIST, {}});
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

    auto text = read_text_file(path, kSettingsFileLimit);
    // No file (or a link to none): the defaults are written there.
    if (!text && text.error().err == ENOENT) {
        AppSettings defaults;
        auto created = create_file_exclusive(path, settings_to_toml(defaults));
        if (created)
            return defaults;
        // Written in between by another call: read what it wrote.
        if (created.error().err != EEXIST) {
            LOG_ERROR(kTarget, "Failed to write default settings to {}: {}", quoted_path(path), created.error().text());
            return unexpected(AppError::io_message(created.error().text()));
        }
        text = read_text_file(path, kSettingsFileLimit);
    }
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
    // What the user wrote is never lost because it could not be read.
    if (unreadable_settings_file(path)) {
        auto kept = keep_beside(path);
        if (!kept) {
            LOG_ERROR(kTarget, "Failed to keep the unreadable settings file {}: {}", quoted_path(path),
                      kept.error().text());
            return unexpected(AppError::io_message(kept.error().text()));
        }
        LOG_WARN(kTarget, "Settings file {} could not be read; kept it as {} before replacing it", quoted_path(path),
                 quoted_path(*kept));
    }
    std::string text = settings_to_toml(settings);
    if (auto written = write_file_atomic(path, text, {.sync = true, .max_bytes = kSettingsFileLimit}); !written) {
        LOG_ERROR(kTarget, "Failed to write settings to {}: {}", quoted_path(path), written.error().text());
        return unexpected(AppError::io_message(written.error().text()));
    }
    return {};
}

} // namespace vesper
