/*
 * Validates UTF-8 by the strict rules (no overlong forms, surrogates or code points above
 * U+10FFFF) and builds replaced, quoted, control-escaped and JSON forms of byte strings on that
 * validator. Each scanner steps through its input one sequence or one byte at a time. quote_text
 * and escape_controls share the same escapes for control characters and for the separators NEL, LS
 * and PS.
 */
#include "core/text.h"

#include <cstdint>

#include <fmt/format.h>

namespace vesper {

namespace {

// Length of the valid UTF-8 sequence at the start of bytes, or 0.
std::size_t utf8_sequence_length(std::string_view bytes)
{
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // bytes must not be empty; every caller checks this before calling.
    unsigned char lead = b(0);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char min2 = 0x80, max2 = 0xBF;
    // C0 and C1 leads are left out because they could only start overlong forms; leads from F5 up
    // start no sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 with a second byte below A0 would be overlong, and ED with one above 9F would be a
        // surrogate, so ED A0 80 (U+D800) gives 0.
        if (lead == 0xE0)
            min2 = 0xA0;
        if (lead == 0xED)
            max2 = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs a second byte of at least 90 to avoid overlong forms, and F4 one of at most 8F
        // to stay at or below U+10FFFF.
        if (lead == 0xF0)
            min2 = 0x90;
        if (lead == 0xF4)
            max2 = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid as a whole.
    if (bytes.size() < length)
        return 0;
    if (b(1) < min2 || b(1) > max2)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF)
            return 0;
    return length;
}

// Bytes of the longest start of a valid sequence at the start of bytes (at
// least 1): the "maximal subpart" that one U+FFFD replaces.
std::size_t invalid_prefix_length(std::string_view bytes)
{
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = b(0);
    std::size_t length;
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min2 = lead == 0xE0 ? 0xA0 : 0x80;
        max2 = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min2 = lead == 0xF0 ? 0x90 : 0x80;
        max2 = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Continuation bytes and leads that start no sequence (C0, C1, F5 to FF) are replaced one
        // byte each.
        return 1;
    }
    std::size_t i = 1;
    // Counts the bytes that still fit the sequence. For E2 82 'A' the loop stops at 'A' and
    // answers 2, so those two bytes become one U+FFFD and 'A' is kept; a truncated tail stops at
    // the input's end.
    for (; i < length && i < bytes.size(); ++i) {
        unsigned char lo = i == 1 ? min2 : 0x80, hi = i == 1 ? max2 : 0xBF;
        if (b(i) < lo || b(i) > hi)
            break;
    }
    return i;
}

// Casting first matters because char may be signed, and bytes from 0x80 up would then compare as
// negative.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Appends the escape of a control character (C0 or DEL) and answers true;
// answers false for any other byte.
bool append_control_escape(std::string& out, char c)
{
    switch (c) {
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    case '\0': out += "\\0"; return true;
    default:
        if (!is_control(c))
            return false;
        out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        return true;
    }
}

// The code point of a line separator outside C0 (NEL, LS, PS) whose UTF-8
// form starts text, or 0. Viewers break lines at them too.
char32_t line_separator_at(std::string_view text)
{
    if (text.starts_with("\xC2\x85"))
        return 0x85;
    if (text.starts_with("\xE2\x80\xA8"))
        return 0x2028;
    if (text.starts_with("\xE2\x80\xA9"))
        return 0x2029;
    return 0;
}

// Only called with the three separators: U+0085 takes 2 bytes, U+2028 and U+2029 take 3.
std::size_t utf8_length_of(char32_t code_point) { return code_point < 0x800 ? 2 : 3; }

void append_separator_escape(std::string& out, char32_t code_point)
{
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code_point));
}

} // namespace

bool is_valid_utf8(std::string_view bytes)
{
    // Empty input counts as valid.
    while (!bytes.empty()) {
        auto n = utf8_sequence_length(bytes);
        if (n == 0)
            return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    std::string out;
    // This is only a reservation: each replaced run of 1 to 3 bytes grows to the 3 bytes of
    // U+FFFD.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        auto n = utf8_sequence_length(bytes);
        if (n == 0) {
            // Skipping the maximal subpart rather than one byte gives one U+FFFD per malformed
            // sequence.
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(invalid_prefix_length(bytes));
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

std::string quote_text(std::string_view bytes)
{
    std::string out = "\"";
    while (!bytes.empty()) {
        auto n = utf8_sequence_length(bytes);
        if (n == 0) {
            // Unlike lossy_utf8, invalid input is shown byte by byte, so F0 9F followed by 'x'
            // gives \xf0\x9f and then x.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[0]));
            bytes.remove_prefix(1);
            continue;
        }
        if (n == 1) {
            char c = bytes[0];
            if (c == '"')
                out += "\\\"";
            else if (c == '\\')
                out += "\\\\";
            else if (!append_control_escape(out, c))
                out += c;
        } else if (auto separator = line_separator_at(bytes)) {
            // NEL, LS and PS are valid multi-byte sequences, so they are looked for only when n
            // exceeds 1.
            append_separator_escape(out, separator);
        } else {
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    out += '"';
    return out;
}

std::string escape_controls(std::string_view text)
{
    // Control bytes never occur inside a multi-byte UTF-8 sequence, and the
    // separators' lead bytes never continue one.
    std::string out;
    out.reserve(text.size());
    // Works byte by byte without validating, so invalid bytes are copied through unchanged.
    while (!text.empty()) {
        if (auto separator = line_separator_at(text)) {
            append_separator_escape(out, separator);
            text.remove_prefix(utf8_length_of(separator));
            continue;
        }
        if (!append_control_escape(out, text.front()))
            out += text.front();
        text.remove_prefix(1);
    }
    return out;
}

bool has_controls(std::string_view text)
{
    // Tests the same set that escape_controls rewrites, so this answers true exactly when
    // escape_controls would change the text.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (is_control(text[i]) || line_separator_at(text.substr(i)))
            return true;
    return false;
}

std::string to_json_text(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text)
{
    // Invalid text goes through the library, so its replacements come out exactly as to_json_text
    // writes them.
    if (!is_valid_utf8(text)) {
        out += to_json_text(nlohmann::json(std::string(text)));
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

} // namespace vesper
