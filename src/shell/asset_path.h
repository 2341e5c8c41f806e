#pragma once
// Which local files the asset protocol may serve: one folder (the scope
// root) and everything below it, with every symbolic link resolved.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace vesper::shell {

// Percent-decodes the path part of an asset address once. Refuses malformed
// escapes, NUL bytes, backslashes, invalid UTF-8, relative paths and "." or
// ".." segments.
Expected<std::string, std::string> decode_asset_path(std::string_view encoded);

// True when real_path lies strictly below real_root (both without symbolic
// links) and no component below the root begins with a dot.
bool is_inside_scope(std::string_view real_path, std::string_view real_root);

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int get() const { return m_fd; }
    // Gives the descriptor up to the caller.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// A scope folder: `below` inside `base`. Links in `base` are resolved; the
// parts of `below` are taken as named, so a scope folder that is itself a
// link (or lies behind one) admits nothing.
struct ScopeFolder {
    std::filesystem::path base;
    std::filesystem::path below;
    // A folder named by its path: its parent resolved, its own name as named.
    ScopeFolder(const std::filesystem::path& folder);
    ScopeFolder(std::filesystem::path base_folder, std::filesystem::path relative)
        : base(std::move(base_folder)), below(std::move(relative))
    {
    }
};

// The real path the scope folder must have; nothing when its base does not
// exist or `below` is not a plain relative path (empty: the base itself).
std::optional<std::string> scope_root_path(const ScopeFolder& folder);

// Opens the regular file named by a decoded path when its real path lies
// inside the scope; the opened file's own real path is checked again, so a
// file swapped for a link after the first check is refused.
Expected<UniqueFd, std::string> open_in_scope(const std::string& path, const ScopeFolder& scope);

// The whole content of an open file.
Expected<std::string, std::string> read_all(int fd);

} // namespace vesper::shell
