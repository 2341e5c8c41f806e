#include "core/fileio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>
#include <fmt/format.h>

#include "core/app_error.h"
#include "core/text.h"

namespace vesper {

namespace fs = std::filesystem;

std::string IoFailure::text() const { return err != 0 ? os_error_text(err) : message; }

namespace {

IoFailure failure(int err) { return IoFailure{err, {}}; }

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

Expected<void, IoFailure> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unexpected(failure(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

fs::path temp_path_for(const fs::path& path)
{
    unsigned char random[6];
    if (RAND_bytes(random, sizeof random) != 1)
        for (auto& b : random)
            b = static_cast<unsigned char>(::getpid() ^ reinterpret_cast<std::uintptr_t>(&b));
    std::string suffix;
    for (auto b : random)
        suffix += fmt::format("{:02x}", b);
    return path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().native(), suffix);
}

// Writes the bytes to a new temporary file beside path and gives its name.
Expected<fs::path, IoFailure> write_temp(const fs::path& path, std::string_view bytes)
{
    auto temp = temp_path_for(path);
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return unexpected(failure(errno));
    auto written = write_all(fd.get(), bytes);
    if (!written) {
        ::unlink(temp.c_str());
        return unexpected(std::move(written).error());
    }
    if (::close(fd.release()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return unexpected(failure(err));
    }
    return temp;
}

} // namespace

Expected<std::string, IoFailure> read_file(const fs::path& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return unexpected(failure(errno));
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unexpected(failure(errno));
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

Expected<std::string, IoFailure> read_text_file(const fs::path& path)
{
    auto data = read_file(path);
    if (data && !is_valid_utf8(*data))
        return unexpected(IoFailure{0, "stream did not contain valid UTF-8"});
    return data;
}

Expected<void, IoFailure> write_file_atomic(const fs::path& path, std::string_view bytes)
{
    auto temp = write_temp(path, bytes);
    if (!temp)
        return unexpected(std::move(temp).error());
    if (::rename(temp->c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp->c_str());
        return unexpected(failure(err));
    }
    return {};
}

bool is_atomic_write_temp_name(std::string_view name)
{
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t hex_digits = 12;
    if (name.size() < 1 + 1 + 1 + hex_digits + suffix.size() || name.front() != '.' || !name.ends_with(suffix))
        return false;
    auto hex = name.substr(name.size() - suffix.size() - hex_digits, hex_digits);
    if (name[name.size() - suffix.size() - hex_digits - 1] != '.')
        return false;
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

Expected<void, IoFailure> create_file_exclusive(const fs::path& path, std::string_view bytes)
{
    auto temp = write_temp(path, bytes);
    if (!temp)
        return unexpected(std::move(temp).error());
    int rc = ::link(temp->c_str(), path.c_str());
    int err = errno;
    ::unlink(temp->c_str());
    if (rc != 0)
        return unexpected(failure(err));
    return {};
}

Expected<void, IoFailure> write_file_in_place(const fs::path& path, std::string_view bytes)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return unexpected(failure(errno));
    auto written = write_all(fd.get(), bytes);
    if (!written)
        return written;
    if (::close(fd.release()) != 0)
        return unexpected(failure(errno));
    return {};
}

Expected<void, IoFailure> create_dir_all(const fs::path& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        if (fs::is_directory(path))
            return {};
        return unexpected(failure(ec.value()));
    }
    return {};
}

} // namespace vesper
