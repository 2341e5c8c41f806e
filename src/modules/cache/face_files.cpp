#include "modules/cache/face_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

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
    return ::stat(path.c_str(), &st) == 0;
}

Expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point when)
{
    auto since = when.time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero()) {
        auto before = std::chrono::duration<double>(-since).count();
        return unexpected(fmt::format("the clock reads {}s before the UNIX epoch", before));
    }
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t unix_seconds_now()
{
    auto seconds = unix_seconds(std::chrono::system_clock::now());
    if (!seconds) {
        LOG_WARN(kCacheLogTarget, "System clock error: {}", seconds.error());
        return 0;
    }
    return *seconds;
}

std::optional<FaceMetadata> read_record_file(int dir_fd, const char* name, bool follow_links)
{
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
    int fd = ::openat(dir_fd, name, flags);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        text.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[16384];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!ok || !is_valid_utf8(text))
        return std::nullopt;
    auto record = face_metadata_from_file_text(text);
    if (!record)
        return std::nullopt;
    return std::move(*record);
}

} // namespace vesper
