/*
 * Stores favourite face records as one JSON file each in the saved_faces folder of the cache data
 * directory. save_favorite stamps and writes a record. get_all_favorites and remove_favorite open
 * the folder through Dir and walk it with for_each_record, which reads each regular file and hands
 * the parsed record to a callback that can stop the walk. Removal deletes the entry name that walk
 * found, resolved in the same open folder.
 */
#include "modules/cache/favorites.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fileio.h"
#include "core/text.h"
#include "modules/cache/face_files.h"
#include "modules/cache/file_stem.h"
#include "platform/log.h"

namespace vesper {

namespace fs = std::filesystem;

namespace {

// Owns a DIR* and closes it on destruction; copying is deleted so that it is closed once. A null
// DIR* is allowed and left alone.
class Dir {
public:
    explicit Dir(DIR* dir) : m_dir(dir) {}
    ~Dir()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

// Uses the listing's d_type when it is known; otherwise it stats the entry without following
// links, so a symbolic link never counts as regular.
bool is_regular_entry(int dir_fd, const dirent& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_REG;
    struct stat st;
    return ::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Calls visit(name, record) for each record file of the open folder, in
// listing order, until it returns false. Links, folders, other kinds of
// entries, unreadable files, in-flight temporary files and files without a
// record are passed over.
void for_each_record(const Dir& dir, const std::function<bool(const char*, FaceMetadata&)>& visit)
{
    int dir_fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        // Temporary files from atomic writes are skipped, so a save in progress is not read
        // half-written.
        if (name == "." || name == ".." || is_atomic_write_temp_name(name))
            continue;
        if (!is_regular_entry(dir_fd, *entry))
            continue;
        // A file that yields no record is passed over silently, and the walk goes on.
        auto record = read_record_file(dir_fd, entry->d_name, false);
        if (record && !visit(entry->d_name, *record))
            return;
    }
}

} // namespace

Result<std::string> save_favorite(AppContext& app, FaceMetadata record)
{
    auto dir = VESPER_TRY(cache_data_dir(app)) / "saved_faces";
    if (auto made = create_dir_all(dir); !made) {
        LOG_ERROR(kCacheLogTarget, "Failed to create saved_faces directory {}: {}", quoted_path(dir), made.error().text());
        return unexpected(AppError::io_message(made.error().text()));
    }

    // The timestamp is set before the file is named, so the name and the stored record carry the
    // same value; plan "a/b" at 42 is written as a_b_42.json.
    record.timestamp = unix_seconds_now();
    auto path = dir / favorite_file_name(record.plan_id, record.timestamp);
    if (auto written = write_file_atomic(path, face_metadata_pretty(record), kRecordWrite); !written) {
        LOG_ERROR(kCacheLogTarget, "Failed to write favorite to {}: {}", quoted_path(path), written.error().text());
        return unexpected(AppError::io_message(written.error().text()));
    }
    return "Saved favorite to " + display_path(path);
}

Result<std::vector<FaceMetadata>> get_all_favorites(AppContext& app)
{
    auto dir_path = VESPER_TRY(cache_data_dir(app)) / "saved_faces";
    std::vector<FaceMetadata> records;
    // A missing folder means no favourites, not an error.
    if (!path_exists(dir_path))
        return records;

    Dir dir(::opendir(dir_path.c_str()));
    if (!dir.get()) {
        // errno is read right after opendir, before logging can change it.
        auto text = os_error_text(errno);
        LOG_ERROR(kCacheLogTarget, "Failed to read directory saved_faces: {}", text);
        return unexpected(AppError::io_message(text));
    }
    // Collects every record; this callback never stops the walk.
    for_each_record(dir, [&](const char*, FaceMetadata& record) {
        records.push_back(std::move(record));
        return true;
    });
    return records;
}

Result<std::string> remove_favorite(AppContext& app, const std::string& face_code)
{
    auto dir_path = VESPER_TRY(cache_data_dir(app)) / "saved_faces";
    if (!path_exists(dir_path)) {
        LOG_WARN(kCacheLogTarget, "No saved faces directory exists at {}", quoted_path(dir_path));
        return unexpected(AppError::general("No saved faces exist"));
    }

    Dir dir(::opendir(dir_path.c_str()));
    if (!dir.get()) {
        auto text = os_error_text(errno);
        LOG_ERROR(kCacheLogTarget, "Failed to read directory {}: {}", quoted_path(dir_path), text);
        return unexpected(AppError::io_message(text));
    }

    std::optional<std::string> matched;
    // Stops at the first record with this face code and keeps its entry name.
    for_each_record(dir, [&](const char* name, FaceMetadata& record) {
        if (record.face_code != face_code)
            return true;
        matched = name;
        return false;
    });
    if (!matched) {
        LOG_WARN(kCacheLogTarget, "Face code not found in saved_faces: {}", face_code);
        return unexpected(AppError::general("Face code not found in offline storage"));
    }

    // Unlinks relative to the still-open folder, so the name is resolved in the folder that was
    // walked.
    if (::unlinkat(::dirfd(dir.get()), matched->c_str(), 0) != 0) {
        auto text = os_error_text(errno);
        LOG_ERROR(kCacheLogTarget, "Failed to remove favorite file {}: {}", quoted_path(dir_path / *matched), text);
        return unexpected(AppError::io_message(text));
    }
    return std::string("Removed successfully");
}

} // namespace vesper
