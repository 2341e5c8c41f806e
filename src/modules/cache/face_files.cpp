/*
 * Holds the helpers that the face cache shares: locating the data folder, turning the clock into
 * UNIX seconds, and reading one record file with a size limit and a UTF-8 check before parsing.
 */
#include "modules/cache/face_files.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/fileio.h"
#include "core/text.h"
#include "platform/app_context.h"
#include "platform/log.h"

namespace vesper {

Result<std::filesystem::path> cache_data_dir(AppContext& app)
{
    auto dir = app.paths().app_local_data_dir();
    if (!dir) {
        LOG_ERROR(kCacheLogTarget, "Failed to get app local data dir: {}", dir.error());
        return unexpected(AppError::general(dir.error()));
    }
    return *dir;
}

bool path_exists(const std::filesystem::path& path)
{
    struct stat st;
    // stat follows links, so a dangling link counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

Expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point when)
{
    auto since = when.time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero()) {
        // The error gives the distance before 1970 in fractional seconds.
        auto before = std::chrono::duration<double>(-since).count();
        return unexpected(fmt::format("the clock reads {}s before the UNIX epoch", before));
    }
    // duration_cast truncates, so a reading 1.9 s after the epoch gives 1.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t unix_seconds_now()
{
    auto seconds = unix_seconds(std::chrono::system_clock::now());
    if (!seconds) {
        LOG_WARN(kCacheLogTarget, "System clock error: {}", seconds.error());
        // Returning 0 keeps the save going with an epoch timestamp instead of failing it.
        return 0;
    }
    return *seconds;
}

std::optional<FaceMetadata> read_record_file(int dir_fd, const char* name, bool follow_links)
{
    auto text = read_file_at(dir_fd, name, {.max_bytes = kStoreFileLimit, .follow_links = follow_links});
    // Oversized, unreadable and non-UTF-8 files are all treated like a missing record, with
    // nothing logged here.
    if (!text || !is_valid_utf8(*text))
        return std::nullopt;
    auto record = face_metadata_from_file_text(*text);
    if (!record)
        return std::nullopt;
    return std::move(*record);
}

} // namespace vesper
