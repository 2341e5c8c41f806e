/*
 * Turns the path part of an asset address into a checked absolute path, then opens and reads that
 * file only when it lies below a resolved scope folder. decode_asset_path works on the encoded
 * text alone. open_in_scope then resolves the scope root and the file with realpath and tests them
 * with is_inside_scope. It opens the file without following links and repeats the test on the
 * opened descriptor's own path. UniqueFd closes the descriptor unless release() hands it off, and
 * read_all drains it to end of file.
 */
#include "shell/asset_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app_error.h"
#include "core/text.h"

namespace vesper::shell {

namespace {

// Gives the value of one hex digit of either case, or -1, which the decoder takes as a malformed
// escape.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// realpath resolves every link and every "." or ".." segment; nothing comes back when a component
// is missing or the result does not fit in PATH_MAX.
std::optional<std::string> real_path_of(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::string(buffer);
}

} // namespace

Expected<std::string, std::string> decode_asset_path(std::string_view encoded)
{
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            // The two digits must both exist: for "a%4" (size 3, i = 1) the test 3 >= 3 refuses,
            // while "a%41" passes.
            if (i + 2 >= encoded.size())
                return unexpected(std::string("malformed percent escape"));
            int hi = hex_value(encoded[i + 1]);
            int lo = hex_value(encoded[i + 2]);
            if (hi < 0 || lo < 0)
                return unexpected(std::string("malformed percent escape"));
            // "%2F" gives 2*16+15 = 47, a '/', so an encoded slash splits segments in the
            // dot-segment check below just as a plain one does.
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Checked after decoding, so "%00" and "%5C" are refused like literal ones.
        if (c == '\0')
            return unexpected(std::string("NUL byte in path"));
        if (c == '\\')
            return unexpected(std::string("backslash in path"));
        out.push_back(c);
    }
    if (!is_valid_utf8(out))
        return unexpected(std::string("path is not valid UTF-8"));
    if (out.empty() || out.front() != '/')
        return unexpected(std::string("path is not absolute"));
    std::string_view rest(out);
    // Each pass drops one leading '/' and takes the segment up to the next: "/a/../b" stops at
    // "..", while the empty segments of "//" pass here.
    while (!rest.empty()) {
        rest.remove_prefix(1); // the '/'
        auto end = rest.find('/');
        auto segment = rest.substr(0, end);
        if (segment == "." || segment == "..")
            return unexpected(std::string("dot segment in path"));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    return out;
}

bool is_inside_scope(std::string_view real_path, std::string_view real_root)
{
    // "/srv/" and "/srv" compare alike; a lone "/" is kept.
    while (real_root.size() > 1 && real_root.back() == '/')
        real_root.remove_suffix(1);
    if (real_root.empty() || real_root.front() != '/')
        return false;
    // With root "/" the prefix is empty, so any path of a '/' and at least one more character
    // qualifies.
    std::string_view root_prefix = real_root == "/" ? std::string_view{} : real_root;
    // The root itself ("/srv") and a sibling sharing its prefix ("/srvx/a") are both refused.
    if (real_path.size() <= root_prefix.size() + 1 || !real_path.starts_with(root_prefix)
        || real_path[root_prefix.size()] != '/')
        return false;
    std::string_view below = real_path.substr(root_prefix.size() + 1);
    while (true) {
        auto end = below.find('/');
        auto segment = below.substr(0, end);
        // An empty segment from "//" or a trailing '/', and any name such as ".hidden", refuse the
        // whole path.
        if (segment.empty() || segment.front() == '.')
            return false;
        if (end == std::string_view::npos)
            return true;
        below.remove_prefix(end + 1);
    }
}

// The self-check keeps a self-move from closing the descriptor it keeps.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ScopeFolder::ScopeFolder(const std::filesystem::path& folder)
{
    // "/a/b/" has no filename, so "/a/b" names the folder: base "/a", below "b".
    const auto named = folder.has_filename() ? folder : folder.parent_path();
    base = named.parent_path();
    below = named.filename();
}

std::optional<std::string> scope_root_path(const ScopeFolder& folder)
{
    // An absolute `below` would not name anything inside the base.
    if (folder.below.is_absolute())
        return std::nullopt;
    // Only the base is resolved; `below` is appended as named, so a link among its parts yields a
    // root that no real file path can lie under.
    auto root = real_path_of(folder.base.empty() ? std::string("/") : folder.base.string());
    if (!root)
        return std::nullopt;
    for (const auto& part : folder.below) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == "..")
            return std::nullopt;
        if (root->back() != '/')
            root->push_back('/');
        root->append(name);
    }
    return root;
}

Expected<UniqueFd, std::string> open_in_scope(const std::string& path, const ScopeFolder& scope)
{
    // Real paths hold no links, so no file's real path lies below a scope
    // folder that is a link.
    auto real_root = scope_root_path(scope);
    if (!real_root)
        return unexpected(std::string("the asset scope folder does not exist"));
    auto real = real_path_of(path);
    if (!real)
        return unexpected(std::string("no such file"));
    if (!is_inside_scope(*real, *real_root))
        return unexpected(std::string("path is outside the asset scope"));

    // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared below.
    UniqueFd fd(::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return unexpected(std::string("cannot open the file: ") + os_error_text(errno));
    struct stat st {};
    // fstat on the descriptor checks what was really opened, refusing folders, devices and FIFOs.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return unexpected(std::string("not a regular file"));
    // The descriptor's link in /proc names the file actually opened, catching a swap made after
    // the realpath check.
    auto opened = real_path_of("/proc/self/fd/" + std::to_string(fd.get()));
    if (!opened || !is_inside_scope(*opened, *real_root))
        return unexpected(std::string("path is outside the asset scope"));
    // When F_GETFL fails the flags stay as they were and the file is still returned.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

Expected<std::string, std::string> read_all(int fd)
{
    std::string data;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // An interrupted read is retried, not reported.
            if (errno == EINTR)
                continue;
            return unexpected(std::string("cannot read the file: ") + os_error_text(errno));
        }
        // A read of 0 bytes ends the file; an empty file gives an empty string.
        if (n == 0)
            return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace vesper::shell
