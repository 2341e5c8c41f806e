/*
 * Scans one folder for leftover temporary files of atomic writes and unlinks those old enough.
 * Every name is resolved against the same open descriptor of the folder, so each check and its
 * removal act on one directory.
 */
#include "core/stale_temps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/fileio.h"

namespace vesper {

std::size_t remove_stale_write_temps(const std::filesystem::path& folder, std::chrono::seconds min_age)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // On success the DIR owns fd and closedir closes it; fd stays usable for the *at calls below
    // until then.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    const auto now = std::chrono::system_clock::now();
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!is_atomic_write_temp_name(entry->d_name))
            continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW judges a link as itself, and S_ISREG then skips it.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const auto modified = std::chrono::system_clock::time_point{
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds{st.st_mtim.tv_sec} + std::chrono::nanoseconds{st.st_mtim.tv_nsec})};
        // A modification time in the future gives a negative age, so that file is kept.
        if (now - modified < min_age)
            continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace vesper
