#pragma once
// Bounds a TOML text is held to before toml++ reads it: toml++ limits the
// nesting of arrays and inline tables but not that of dotted keys and table
// headers, and its tree is freed by recursion, one call per level.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesper {

inline constexpr std::size_t kMaxTomlBytes = 64 * 1024;
inline constexpr std::size_t kMaxTomlDepth = 128;

struct TomlBoundsError {
    std::size_t line;
    std::size_t column;
    std::string reason;
};

// Nothing when the text is at most kMaxTomlBytes long and nests at most
// kMaxTomlDepth levels (the root table counting 1). The depth is counted
// from the text's brackets, braces, dots and table headers outside strings
// and comments, never below what toml++ would build from it.
std::optional<TomlBoundsError> check_toml_bounds(std::string_view text);

} // namespace vesper
