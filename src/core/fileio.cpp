#include "core/fileio.h"

#include <cerrno>
#include <climits>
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

constexpr std::size_t kTempHexDigits = 12;
constexpr std::string_view kTempSuffix = ".tmp";
// Links followed at most from the final path of a write, as the kernel does.
constexpr int kMaxLinkHops = 40;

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

// Closes the file, flushing it first when asked; the first failure counts.
Expected<void, IoFailure> finish(Fd& fd, bool sync)
{
    int err = 0;
    if (sync && ::fsync(fd.get()) != 0)
        err = errno;
    if (::close(fd.release()) != 0 && err == 0 && errno != EINTR)
        err = errno;
    if (err != 0)
        return unexpected(failure(err));
    return {};
}

// Makes a rename or a new name in the folder durable. File systems that
// cannot flush a folder refuse with EINVAL; the file itself is safe then.
void sync_folder(const fs::path& file)
{
    auto folder = file.parent_path();
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// The file a write to path lands on: links at the final path are followed to
// the name they give, which may not exist yet.
fs::path write_target(const fs::path& path)
{
    fs::path current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        char buffer[PATH_MAX];
        ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
        // Not a link, nothing there, or a path that fails: the write itself
        // meets the same path and reports what the system says.
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer)
            return current;
        fs::path target(std::string(buffer, static_cast<std::size_t>(n)));
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current;
}

// Whether the file at target may be replaced, as writing it in place would
// allow, and the permission bits to keep (-1: nothing there yet). A file
// this user may not write, and anything but a regular file, stays.
Expected<int, IoFailure> replaceable_mode(const fs::path& target)
{
    struct stat st;
    if (::stat(target.c_str(), &st) != 0)
        return -1; // nothing there, or a path the write itself reports on
    if (S_ISDIR(st.st_mode))
        return unexpected(failure(EISDIR));
    if (!S_ISREG(st.st_mode))
        return unexpected(IoFailure{0, "not a regular file"});
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return unexpected(failure(errno));
    return static_cast<int>(st.st_mode & 07777);
}

// A short name of fixed length, whatever the length of the final name.
fs::path temp_path_beside(const fs::path& path)
{
    unsigned char random[kTempHexDigits / 2];
    if (RAND_bytes(random, sizeof random) != 1)
        for (auto& b : random)
            b = static_cast<unsigned char>(::getpid() ^ reinterpret_cast<std::uintptr_t>(&b));
    std::string name = ".";
    for (auto b : random)
        name += fmt::format("{:02x}", b);
    name += kTempSuffix;
    return path.parent_path() / name;
}

// Writes the bytes to a new temporary file beside target, with the given
// mode (-1: 0666 less the umask), flushed when asked.
Expected<fs::path, IoFailure> write_temp(const fs::path& target, std::string_view bytes, int mode, bool sync)
{
    fs::path temp;
    int fd_value = -1;
    for (int attempt = 0; attempt < 8 && fd_value < 0; ++attempt) {
        temp = temp_path_beside(target);
        // A kept mode is set exactly below; the umask may only narrow it here.
        fd_value = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          mode >= 0 ? static_cast<mode_t>(mode) : 0666);
        if (fd_value < 0 && errno != EEXIST)
            break;
    }
    Fd fd(fd_value);
    if (fd.get() < 0)
        return unexpected(failure(errno));
    auto fail = [&](IoFailure f) -> Expected<fs::path, IoFailure> {
        ::unlink(temp.c_str());
        return unexpected(std::move(f));
    };
    if (mode >= 0 && ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0)
        return fail(failure(errno));
    if (auto written = write_all(fd.get(), bytes); !written)
        return fail(std::move(written).error());
    if (auto closed = finish(fd, sync); !closed)
        return fail(std::move(closed).error());
    return temp;
}

// Where link() cannot make a second name for a file (FAT, exFAT, some FUSE mounts).
bool links_unsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

// The exclusive create where there are no hard links: the file is made
// first, then filled, so a reader may meet it short for a moment.
Expected<void, IoFailure> create_then_fill(const fs::path& target, std::string_view bytes)
{
    Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return unexpected(failure(errno));
    struct stat made {};
    ::fstat(fd.get(), &made);
    auto done = write_all(fd.get(), bytes);
    if (done)
        done = finish(fd, true);
    if (!done) {
        // Take the short file away unless a writer has replaced it meanwhile.
        struct stat now {};
        if (::stat(target.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
            ::unlink(target.c_str());
        return done;
    }
    sync_folder(target);
    return {};
}

} // namespace

Expected<std::string, IoFailure> read_file_at(int dir_fd, const char* name, const ReadOptions& options)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (options.follow_links ? 0 : O_NOFOLLOW);
    Fd fd(::openat(dir_fd, name, flags));
    if (fd.get() < 0)
        return unexpected(failure(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return unexpected(failure(errno));
    if (S_ISDIR(st.st_mode))
        return unexpected(failure(EISDIR));
    if (!S_ISREG(st.st_mode))
        return unexpected(IoFailure{0, "not a regular file"});
    if (static_cast<std::uintmax_t>(st.st_size) > options.max_bytes)
        return unexpected(failure(EFBIG));
    int status = ::fcntl(fd.get(), F_GETFL);
    if (status >= 0)
        ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);

    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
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
        // A file that grows while it is read is held to the same limit.
        if (data.size() + static_cast<std::size_t>(n) > options.max_bytes)
            return unexpected(failure(EFBIG));
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

Expected<std::string, IoFailure> read_file(const fs::path& path, std::size_t max_bytes)
{
    return read_file_at(AT_FDCWD, path.c_str(), {.max_bytes = max_bytes});
}

Expected<std::string, IoFailure> read_text_file(const fs::path& path, std::size_t max_bytes)
{
    auto data = read_file(path, max_bytes);
    if (data && !is_valid_utf8(*data))
        return unexpected(IoFailure{0, "stream did not contain valid UTF-8"});
    return data;
}

Expected<void, IoFailure> write_file_atomic(const fs::path& path, std::string_view bytes, const WriteOptions& options)
{
    if (bytes.size() > options.max_bytes)
        return unexpected(failure(EFBIG));
    const fs::path target = write_target(path);
    auto mode = replaceable_mode(target);
    if (!mode)
        return unexpected(std::move(mode).error());
    auto temp = write_temp(target, bytes, *mode, options.sync);
    if (!temp)
        return unexpected(std::move(temp).error());
    if (::rename(temp->c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp->c_str());
        return unexpected(failure(err));
    }
    if (options.sync)
        sync_folder(target);
    return {};
}

bool is_atomic_write_temp_name(std::string_view name)
{
    constexpr std::size_t tail = kTempHexDigits + kTempSuffix.size();
    if (name.size() < 1 + tail || name.front() != '.' || !name.ends_with(kTempSuffix))
        return false;
    if (name[name.size() - tail - 1] != '.')
        return false;
    for (char c : name.substr(name.size() - tail, kTempHexDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

Expected<void, IoFailure> create_file_exclusive(const fs::path& path, std::string_view bytes)
{
    const fs::path target = write_target(path);
    // Where links work the file appears with its whole content at once.
    auto temp = write_temp(target, bytes, -1, true);
    if (!temp)
        return unexpected(std::move(temp).error());
    int rc = ::link(temp->c_str(), target.c_str());
    int err = errno;
    ::unlink(temp->c_str());
    if (rc == 0) {
        sync_folder(target);
        return {};
    }
    if (links_unsupported(err))
        return create_then_fill(target, bytes);
    return unexpected(failure(err));
}

namespace {

bool is_folder(const fs::path& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Expected<void, IoFailure> make_dirs(const fs::path& path, int depth)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    int err = errno;
    if (err == ENOENT && depth < PATH_MAX) {
        auto parent = path.parent_path();
        if (!parent.empty() && parent != path) {
            if (auto made = make_dirs(parent, depth + 1); !made)
                return made;
            if (::mkdir(path.c_str(), 0777) == 0)
                return {};
            err = errno;
        }
    }
    // Made meanwhile, or there already (some systems say EACCES or EROFS first).
    if (is_folder(path))
        return {};
    return unexpected(failure(err));
}

} // namespace

Expected<void, IoFailure> create_dir_all(const fs::path& path)
{
    if (path.empty())
        return unexpected(failure(ENOENT));
    // Most calls find it there: one look instead of a refused mkdir and a look.
    if (is_folder(path))
        return {};
    return make_dirs(path, 0);
}

Expected<StagedFile, IoFailure> StagedFile::create(const fs::path& path)
{
    StagedFile file;
    file.m_target = write_target(path);
    for (int attempt = 0; attempt < 8 && file.m_fd < 0; ++attempt) {
        file.m_temp = temp_path_beside(file.m_target);
        file.m_fd = ::open(file.m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file.m_fd < 0 && errno != EEXIST)
            break;
    }
    if (file.m_fd < 0)
        return unexpected(failure(errno));
    return file;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)), m_fd(std::exchange(other.m_fd, -1))
{
}

StagedFile::~StagedFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temp.c_str());
    }
}

Expected<void, IoFailure> StagedFile::write(std::string_view bytes) { return write_all(m_fd, bytes); }

Expected<void, IoFailure> StagedFile::commit()
{
    const int fd = std::exchange(m_fd, -1);
    auto fail = [&](int err) -> Expected<void, IoFailure> {
        ::unlink(m_temp.c_str());
        return unexpected(failure(err));
    };
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        return fail(errno);
    return {};
}

} // namespace vesper
