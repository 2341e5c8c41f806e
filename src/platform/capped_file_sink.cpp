#include "platform/capped_file_sink.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "core/app_error.h"
#include "core/text.h"

namespace vesper::log {

namespace {

// Opens the log for appending (truncated when asked) without waiting on a
// FIFO or a device; anything but a regular file is left alone, and the
// reason is written to standard error.
std::FILE* open_log(const std::filesystem::path& path, bool truncate)
{
    int fd = ::open(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (truncate ? O_TRUNC : 0), 0666);
    std::string reason;
    if (fd < 0) {
        // ENXIO: a FIFO without a reader, or a device that is not there.
        reason = errno == ENXIO ? "not a regular file" : os_error_text(errno);
    } else {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            reason = os_error_text(errno);
        else if (!S_ISREG(st.st_mode))
            reason = "not a regular file";
        else if (int flags = ::fcntl(fd, F_GETFL); flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    std::FILE* file = reason.empty() ? ::fdopen(fd, "ab") : nullptr;
    if (!file) {
        if (reason.empty())
            reason = os_error_text(errno);
        if (fd >= 0)
            ::close(fd);
        std::fprintf(stderr, "Failed to open the log file %s: %s; records are not written to it\n",
                     quoted_path(path).c_str(), reason.c_str());
    }
    return file;
}

} // namespace

CappedFile::CappedFile(std::filesystem::path path, std::size_t cap)
    : m_path(std::move(path))
    , m_cap(cap)
{
    struct stat st {};
    bool full = ::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) >= m_cap;
    if (full) {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    m_file = open_log(m_path, false);
    if (m_file) {
        std::fseek(m_file, 0, SEEK_END);
        long pos = std::ftell(m_file);
        m_size = pos > 0 ? static_cast<std::size_t>(pos) : 0;
    }
}

CappedFile::~CappedFile()
{
    if (m_file)
        std::fclose(m_file);
}

void CappedFile::open_fresh()
{
    if (m_file)
        std::fclose(m_file);
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
    m_file = open_log(m_path, true);
    m_size = 0;
}

void CappedFile::write_line(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    if (!m_file)
        return;
    if (m_size > 0 && m_size + line.size() > m_cap)
        open_fresh();
    if (!m_file)
        return;
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
    m_size += line.size();
}

} // namespace vesper::log
