#pragma once
// The one file layer: every file the program reads or writes goes through it.
// Readers open without waiting, take only regular files and stop at a size
// limit; writers go through a temporary file in the same folder and a rename,
// so a reader never meets a torn file.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vesper {

// An I/O failure: the errno, or 0 with a message of its own.
struct IoFailure {
    int err = 0;
    std::string message;

    std::string text() const;
};

// Size limits per kind of file, for reading and for the writes of the stores.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{1} << 20;
inline constexpr std::size_t kStoreFileLimit = std::size_t{8} << 20; // checklist, face records
// Pictures: cached files and downloaded bodies alike.
inline constexpr std::size_t kPictureFileLimit = std::size_t{32} << 20;

struct ReadOptions {
    std::size_t max_bytes;
    bool follow_links = true;
};

// The whole content of a regular file. A FIFO or device is never waited on
// ("not a regular file"), a folder is EISDIR, a file over the limit EFBIG.
Expected<std::string, IoFailure> read_file(const std::filesystem::path& path, std::size_t max_bytes);
// As read_file, for the entry `name` of the open folder dir_fd (AT_FDCWD: a path).
Expected<std::string, IoFailure> read_file_at(int dir_fd, const char* name, const ReadOptions& options);
// As read_file, and fails with "stream did not contain valid UTF-8" for other bytes.
Expected<std::string, IoFailure> read_text_file(const std::filesystem::path& path, std::size_t max_bytes);

struct WriteOptions {
    // Flush the file before the rename and the folder after it, so that a
    // power cut leaves the old or the new content.
    bool sync = false;
    // A larger content is refused with EFBIG before anything is touched.
    std::size_t max_bytes = static_cast<std::size_t>(-1);
};

// Replaces the file's whole content in one step (temporary file, then
// rename). A link at the path is followed and its target replaced; an
// existing file keeps its permission bits; new files get 0666 less the umask.
// Only what could be written in place is replaced: a file this user may not
// write fails with the system's error (EACCES), a folder with EISDIR and
// any other kind of file with "not a regular file", all left as they are.
Expected<void, IoFailure> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                            const WriteOptions& options = {});
// Whether a file name is one of the temporary names write_file_atomic uses
// (".{12 hex digits}.tmp", or ".{name}.{12 hex digits}.tmp" of older
// versions), so folder readers can pass them over.
bool is_atomic_write_temp_name(std::string_view file_name);

// Creates the file with the content only when nothing is at the path yet
// (a dangling link: its target), flushed to disk; fails with EEXIST
// otherwise. The content appears whole where the file system has hard
// links; elsewhere the file is created exclusively and then filled.
Expected<void, IoFailure> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes);

// A file filled piece by piece under a temporary name (as write_file_atomic
// uses) beside its path, then renamed over it; removed when it goes away
// uncommitted. New files get 0666 less the umask.
class StagedFile {
public:
    static Expected<StagedFile, IoFailure> create(const std::filesystem::path& path);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    Expected<void, IoFailure> write(std::string_view bytes);
    // Puts the file in place (a link at the path is followed).
    Expected<void, IoFailure> commit();

private:
    StagedFile() = default;
    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    int m_fd = -1;
};

// mkdir -p with 0777 less the umask; an existing folder is fine. A failure
// is the system's own error for the level that could not be made.
Expected<void, IoFailure> create_dir_all(const std::filesystem::path& path);

} // namespace vesper
