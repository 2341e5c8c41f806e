/*
 * Saves and loads one face record per plan id in the face_cache directory under the data folder,
 * using the shared record-file helpers.
 */
#include "modules/cache/face_cache.h"

#include <fcntl.h>

#include "core/fileio.h"
#include "core/text.h"
#include "modules/cache/face_files.h"
#include "modules/cache/file_stem.h"
#include "modules/settings/settings.h"
#include "platform/log.h"

namespace vesper {

Result<std::string> save_face_to_cache(AppContext& app, FaceMetadata record)
{
    auto settings = VESPER_TRY(load_settings(app));
    // A disabled setting is not an error: its message is the successful result, and no folder or
    // file is touched.
    if (!settings.cache.offline_save_face_codes)
        return std::string("Offline cache is disabled in settings");

    auto dir = VESPER_TRY(cache_data_dir(app)) / "face_cache";
    if (auto made = create_dir_all(dir); !made) {
        LOG_ERROR(kCacheLogTarget, "Failed to create face_cache directory: {}", made.error().text());
        return unexpected(AppError::io_message(made.error().text()));
    }

    // The stored timestamp is the save time, whatever the caller passed; a clock reading before
    // 1970 stores 0.
    record.timestamp = unix_seconds_now();
    auto path = dir / face_cache_file_name(record.plan_id);
    // Written through write_file_atomic's temporary file, with kRecordWrite's flush and size cap.
    if (auto written = write_file_atomic(path, face_metadata_pretty(record), kRecordWrite); !written) {
        LOG_ERROR(kCacheLogTarget, "Failed to write face cache to {}: {}", quoted_path(path), written.error().text());
        return unexpected(AppError::io_message(written.error().text()));
    }
    return "Cached to " + display_path(path);
}

Result<std::optional<FaceMetadata>> get_face_from_cache(AppContext& app, const std::string& plan_id)
{
    auto path = VESPER_TRY(cache_data_dir(app)) / "face_cache" / face_cache_file_name(plan_id);
    // A missing file is an empty answer rather than an error; the read below follows links, as
    // this check does.
    if (!path_exists(path))
        return std::optional<FaceMetadata>();
    return read_record_file(AT_FDCWD, path.c_str(), true);
}

} // namespace vesper
