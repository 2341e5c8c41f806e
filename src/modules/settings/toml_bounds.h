#pragma once
// Bounds a TOML text is held to before toml++ reads it: toml++ limits the
// nesting of arrays and inline tables but not that of dotted keys and table
// headers, and its tree is freed by recursion, one call per level. Its cost
// is a node per value and table, so the number of those is bounded too;
// comments, blanks and long strings cost no more than their bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/fileio.h"

namespace vesper {

// The one limit of a settings text: the file's read limit.
inline constexpr std::size_t kMaxTomlBytes = kSettingsFileLimit;
inline constexpr std::size_t kMaxTomlDepth = 128;
// Values and tables (each part of a dotted key or header counting one).
inline constexpr std::size_t kMaxTomlNodes = 65536;

struct TomlBoundsError {
    std::size_t line;
    std::size_t column;
    std::string reason;
};

// Nothing when the text is at most kMaxTomlBytes long, nests at most
// kMaxTomlDepth levels (the root table counting 1) and would build at most
// kMaxTomlNodes nodes. Depth and nodes are counted from the text's brackets,
// braces, commas, dots, equals signs and table headers outside strings and
// comments, never below what toml++ would build from it.
std::optional<TomlBoundsError> check_toml_bounds(std::string_view text);

} // namespace vesper
