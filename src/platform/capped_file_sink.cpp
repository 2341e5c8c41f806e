#include "platform/capped_file_sink.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/app_error.h"
#include "core/text.h"

namespace vesper::log {

namespace {

// An exclusive lock on the log's folder, held by every process that writes
// the log while it checks the file and writes a line. A holder that does not
// let go (a stopped process) is waited for about a second per line, then
// the line is written without the lock.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        using namespace std::chrono_literals;
        for (int tries = 0; m_fd >= 0 && tries < 1000; ++tries) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
                return;
            std::this_thread::sleep_for(1ms);
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // lets the lock go
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

std::filesystem::path folder_of(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

CappedFile::CappedFile(std::filesystem::path path, std::size_t cap)
    : m_path(std::move(path))
    , m_cap(cap)
{
    std::lock_guard lock(m_mutex);
    FolderLock folder(folder_of(m_path));
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) >= m_cap)
        ::unlink(m_path.c_str());
    open_path();
}

CappedFile::~CappedFile() { close_held(); }

void CappedFile::close_held()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Opens the path for appending (truncated when asked) without waiting on a
// FIFO or a device; anything but a regular file is left alone, and the
// reason is written to standard error once.
void CappedFile::open_path(bool truncate)
{
    close_held();
    int fd = ::open(m_path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (truncate ? O_TRUNC : 0), 0666);
    std::string reason;
    struct stat st {};
    if (fd < 0)
        // ENXIO: a FIFO without a reader, or a device that is not there.
        reason = errno == ENXIO ? "not a regular file" : os_error_text(errno);
    else if (::fstat(fd, &st) != 0)
        reason = os_error_text(errno);
    else if (!S_ISREG(st.st_mode))
        reason = "not a regular file";
    else if (int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (reason.empty()) {
        m_fd = fd;
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        m_failure_said = false;
        return;
    }
    if (fd >= 0)
        ::close(fd);
    if (!m_failure_said)
        std::fprintf(stderr, "Failed to open the log file %s: %s; records are not written to it\n",
                     quoted_path(m_path).c_str(), reason.c_str());
    m_failure_said = true;
}

bool CappedFile::hold_current()
{
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0) {
        if (m_fd >= 0 && st.st_dev == m_dev && st.st_ino == m_ino)
            return true;
        // Something else than a regular file, refused already: not tried again.
        if (!S_ISREG(st.st_mode) && m_failure_said)
            return false;
    }
    open_path();
    return m_fd >= 0;
}

void CappedFile::start_anew()
{
    // Truncated too, in case the folder did not let the file go.
    ::unlink(m_path.c_str());
    open_path(true);
}

void CappedFile::write_line(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    FolderLock folder(folder_of(m_path));
    if (!hold_current())
        return;
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) + line.size() > m_cap) {
        start_anew();
        if (m_fd < 0)
            return;
    }
    write_all(m_fd, line);
}

} // namespace vesper::log
