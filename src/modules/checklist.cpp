/*
 * Stores the Checklist page's preferences as one JSON file in the app-local-data directory.
 * Loading returns JSON text rather than a value: either the file's text re-emitted by
 * sorted_json_text, or the default document when the file cannot be stat'ed. Saving prints the
 * given document in pretty form and replaces the file atomically with a sync, with both steps
 * capped at kStoreFileLimit.
 */
#include "modules/checklist.h"

#include <cerrno>

#include <sys/stat.h>

#include "core/fileio.h"
#include "core/json_text.h"
#include "core/text.h"
#include "platform/app_context.h"
#include "platform/log.h"

namespace vesper {

namespace {

constexpr const char* kTarget = "vesper_lib::modules::checklist";

} // namespace

// pinned, hidden and completionCounts each start as an empty object, and defaultPinsApplied starts
// as false.
nlohmann::json default_checklist_prefs()
{
    return {
        {"pinned", nlohmann::json::object()},
        {"hidden", nlohmann::json::object()},
        {"completionCounts", nlohmann::json::object()},
        {"defaultPinsApplied", false},
    };
}

Result<std::filesystem::path> checklist_prefs_path(AppContext& app)
{
    auto dir = app.paths().app_local_data_dir();
    if (!dir) {
        LOG_ERROR(kTarget, "Failed to get app local data dir: {}", dir.error());
        return unexpected(AppError::general(dir.error()));
    }
    // The directory is created on every call, so a call that only reads still makes it.
    if (auto made = create_dir_all(*dir); !made) {
        LOG_ERROR(kTarget, "Failed to create checklist directory {}: {}", quoted_path(*dir), made.error().text());
        return unexpected(AppError::io_message(made.error().text()));
    }
    return *dir / "checklist_prefs.json";
}

Result<std::string> load_checklist_prefs(AppContext& app)
{
    auto path = VESPER_TRY(checklist_prefs_path(app));
    struct stat st;
    // Any stat failure, not only a missing file, returns the default document without reading.
    if (::stat(path.c_str(), &st) != 0)
        return to_json_text(default_checklist_prefs());

    auto text = read_text_file(path, kStoreFileLimit);
    if (!text) {
        LOG_ERROR(kTarget, "Failed to read checklist prefs from {}: {}", quoted_path(path), text.error().text());
        return unexpected(AppError::io_message(text.error().text()));
    }
    // A leading byte-order mark is refused as a parse error rather than skipped.
    auto prefs = text->starts_with("\xEF\xBB\xBF")
        ? Expected<std::string, std::string>(unexpected(std::string("a byte-order mark is not JSON")))
        : sorted_json_text(*text);
    if (!prefs) {
        LOG_ERROR(kTarget, "Failed to parse checklist prefs JSON: {}", prefs.error());
        return unexpected(AppError::json(prefs.error()));
    }
    return std::move(*prefs);
}

Result<void> save_checklist_prefs(AppContext& app, const JsonView& prefs)
{
    auto path = VESPER_TRY(checklist_prefs_path(app));
    // A text past the store's limit is refused as the write refuses it,
    // before more of it is written.
    auto text = pretty_json_text(prefs, kStoreFileLimit);
    // The same byte limit also bounds the write itself; when printing fails, write_file_atomic is
    // not called and the file is left as it was.
    auto written = text ? write_file_atomic(path, *text, {.sync = true, .max_bytes = kStoreFileLimit})
                        : Expected<void, IoFailure>(unexpected(IoFailure{EFBIG, {}}));
    if (!written) {
        LOG_ERROR(kTarget, "Failed to write checklist prefs to {}: {}", quoted_path(path), written.error().text());
        return unexpected(AppError::io_message(written.error().text()));
    }
    return {};
}

} // namespace vesper
