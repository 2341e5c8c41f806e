#pragma once
// Text forms shared by log records and answers.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesper {

bool is_valid_utf8(std::string_view bytes);

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path for log records: in double quotes, with quotes, backslashes,
// control characters and line separators (U+0085, U+2028, U+2029) escaped
// and invalid bytes written as \xNN.
std::string quote_text(std::string_view bytes);
inline std::string quoted_path(const std::filesystem::path& path) { return quote_text(path.native()); }

// Control characters and line separators escaped as quote_text writes
// them; every other byte unchanged. Keeps a text on one line.
std::string escape_controls(std::string_view text);
bool has_controls(std::string_view text);

// A path for answers: written plainly, invalid bytes shown as U+FFFD.
inline std::string display_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

// Compact JSON text; invalid UTF-8 inside strings is replaced, never thrown.
std::string to_json_text(const nlohmann::json& value);
std::string to_json_text(const nlohmann::ordered_json& value);
// A JSON string literal as to_json_text writes it, appended to out.
void append_json_string(std::string& out, std::string_view text);

} // namespace vesper
