/*
 * Builds file names from plan ids. Letters and digits are kept, and every other code point is
 * turned into one underscore, then the cache or favourite suffix is added.
 */
#include "modules/cache/file_stem.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vesper {

namespace {

bool is_alphanumeric(UChar32 c)
{
    // ASCII is decided by these ranges alone, so '_' and '-' are not kept.
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string sanitize_plan_id(std::string_view plan_id)
{
    std::string stem;
    stem.reserve(plan_id.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(plan_id.data());
    const auto length = static_cast<std::int32_t>(plan_id.size());
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c;
        // U8_NEXT advances i past one code point, or past a malformed sequence and sets c
        // negative. A kept code point's bytes are copied unchanged, so "ab-é1" becomes "ab_é1".
        U8_NEXT(bytes, i, length, c);
        // An invalid sequence is not a character of any class: one underscore.
        if (c >= 0 && is_alphanumeric(c))
            stem.append(plan_id.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else
            stem += '_';
    }
    return stem;
}

std::string face_cache_file_name(std::string_view plan_id) { return sanitize_plan_id(plan_id) + ".json"; }

// Example: plan id "x y" at timestamp 42 gives x_y_42.json.
std::string favorite_file_name(std::string_view plan_id, std::uint64_t timestamp)
{
    return sanitize_plan_id(plan_id) + "_" + std::to_string(timestamp) + ".json";
}

} // namespace vesper
