// The settings record's two forms: the TOML file and the JSON of the page.
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/json_doc.h"
#include "modules/settings/settings.h"
#include "modules/settings/toml_bounds.h"

namespace vesper {

namespace {

using json = nlohmann::json;

// A reason and the JSON pointer of the value it is about.
struct ReadFailure {
    // The message alone is returned by the JSON form. The TOML form puts a line and column in
    // front of it.
    std::string reason;
    // A missing field points at the table that lacks it (for example "/cache"), and a wrong type
    // points at the value itself. The root is "".
    std::string pointer;
};

// The reader takes the generic value (the TOML file's) and the compact
// document (the page's arguments) alike.
const json* member(const json& value, const char* key)
{
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}
// Both overloads give something that can be tested with ! and used through ->, so the templates
// below read either kind of document.
std::optional<JsonView> member(const JsonView& value, const char* key) { return value.find(key); }
bool flag_of(const json& value) { return value.get<bool>(); }
bool flag_of(const JsonView& value) { return value.boolean(); }
std::uint64_t unsigned_of(const json& value) { return value.get<std::uint64_t>(); }
std::uint64_t unsigned_of(const JsonView& value) { return value.unsigned_integer(); }
std::int64_t integer_of(const json& value) { return value.get<std::int64_t>(); }
std::int64_t integer_of(const JsonView& value) { return value.integer(); }
// An integer too wide for 64 bits keeps its text only in the compact document.
std::optional<std::string_view> wide_integer_of(const json&) { return std::nullopt; }
// A read_u32 on such a value reports it out of range, with the number's own text in the message.
std::optional<std::string_view> wide_integer_of(const JsonView& value) { return value.wide_integer(); }

template <class Value>
std::string invalid_type(const Value& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

template <class Value>
Expected<bool, ReadFailure> read_flag(const Value& table, const char* key, const std::string& at)
{
    const auto v = member(table, key);
    // The key's own pointer is used only once the key exists, so a missing key is reported at the
    // enclosing table.
    if (!v)
        return unexpected(ReadFailure{fmt::format("missing field `{}`", key), at});
    if (!v->is_boolean())
        return unexpected(ReadFailure{invalid_type(*v, "a boolean"), at + "/" + key});
    return flag_of(*v);
}

template <class Value>
Expected<std::uint32_t, ReadFailure> read_u32(const Value& table, const char* key, const std::string& at)
{
    const auto v = member(table, key);
    if (!v)
        return unexpected(ReadFailure{fmt::format("missing field `{}`", key), at});
    auto where = at + "/" + key;
    // Takes an unsigned, a signed or a wide number as text, so the message shows the number as
    // written.
    auto out_of_range = [&](const auto& n) {
        return unexpected(ReadFailure{fmt::format("invalid value: integer `{}`, expected u32", n), where});
    };
    // Checked before the signed branch. For example 5000000000 is above 4294967295 and gives
    // "invalid value: integer `5000000000`, expected u32".
    if (v->is_number_unsigned()) {
        auto n = unsigned_of(*v);
        if (n > std::numeric_limits<std::uint32_t>::max())
            return out_of_range(n);
        return static_cast<std::uint32_t>(n);
    }
    // Integers from toml_to_json arrive signed, so a TOML value such as 500 is read here. A value
    // of -1 fails the n < 0 test.
    if (v->is_number_integer()) {
        auto n = integer_of(*v);
        if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
            return out_of_range(n);
        return static_cast<std::uint32_t>(n);
    }
    if (auto wide = wide_integer_of(*v))
        return out_of_range(*wide);
    // Anything else ends here, floats such as 500.0 included.
    return unexpected(ReadFailure{invalid_type(*v, "u32"), where});
}

template <class Value>
Expected<AppSettings, ReadFailure> read_settings(const Value& root)
{
    if (!root.is_object())
        return unexpected(ReadFailure{invalid_type(root, "struct AppSettings"), ""});
    // Both tables are checked before any field, so a missing `general` is reported even when a
    // field of `cache` is also bad.
    const auto cache = member(root, "cache");
    if (!cache)
        return unexpected(ReadFailure{"missing field `cache`", ""});
    if (!cache->is_object())
        return unexpected(ReadFailure{invalid_type(*cache, "struct CacheSettings"), "/cache"});
    const auto general = member(root, "general");
    if (!general)
        return unexpected(ReadFailure{"missing field `general`", ""});
    if (!general->is_object())
        return unexpected(ReadFailure{invalid_type(*general, "struct GeneralSettings"), "/general"});

    // The record starts from its defaults and all four fields are set. Keys other than these four
    // are never looked at.
    AppSettings settings;
    settings.cache.clear_cache = VESPER_TRY(read_flag(*cache, "clear_cache", "/cache"));
    settings.cache.cache_size_limit_mb = VESPER_TRY(read_u32(*cache, "cache_size_limit_mb", "/cache"));
    settings.cache.offline_save_face_codes = VESPER_TRY(read_flag(*cache, "offline_save_face_codes", "/cache"));
    settings.general.dense_mode = VESPER_TRY(read_flag(*general, "dense_mode", "/general"));
    return settings;
}

// The JSON form: the reason alone.
template <class Value>
Expected<AppSettings, std::string> read_json_form(const Value& value)
{
    // The pointer is dropped, since the JSON form has no text positions to report.
    auto settings = read_settings(value);
    if (!settings)
        return unexpected(std::move(settings).error().reason);
    return *settings;
}

// TOML values as generic JSON (the text is already known to nest at most
// kMaxTomlDepth levels).
json toml_to_json(const toml::node& node)
{
    if (auto* table = node.as_table()) {
        json obj = json::object();
        for (auto&& [key, child] : *table)
            obj[std::string(key.str())] = toml_to_json(child);
        return obj;
    }
    if (auto* array = node.as_array()) {
        json arr = json::array();
        for (auto&& child : *array)
            arr.push_back(toml_to_json(child));
        return arr;
    }
    // toml++ integers are 64-bit signed, so they become signed JSON numbers.
    if (auto* v = node.as_integer())
        return json(v->get());
    if (auto* v = node.as_floating_point())
        return json(v->get());
    if (auto* v = node.as_boolean())
        return json(v->get());
    if (auto* v = node.as_string())
        return json(v->get());
    // Dates and times: read as strings.
    std::ostringstream text;
    // Dates and times become their stream text, so one given where a flag is expected fails as a
    // string.
    if (auto* v = node.as_date())
        text << v->get();
    else if (auto* v = node.as_time())
        text << v->get();
    else if (auto* v = node.as_date_time())
        text << v->get();
    // A node of any other kind becomes an empty string.
    return json(text.str());
}

// Where the value at a failure's pointer ("", "/cache", "/cache/key") stands
// in the text: the deepest table on the way that exists.
toml::source_position position_of(const toml::table& root, std::string_view pointer)
{
    // An empty pointer, or a first key that is not found, leaves the position at the start of the
    // root table.
    toml::source_position at = root.source().begin;
    const toml::node* node = &root;
    // Each step strips the leading '/', looks up the key in the current table, and moves the
    // position to it if found. The walk stops at the first missing key or non-table node.
    while (!pointer.empty() && node) {
        pointer.remove_prefix(1);
        auto end = pointer.find('/');
        auto key = pointer.substr(0, end);
        pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
        const auto* table = node->as_table();
        node = table ? table->get(key) : nullptr;
        if (node)
            at = node->source().begin;
    }
    return at;
}

} // namespace

std::string settings_to_toml(const AppSettings& s)
{
    // The keys are always written in this order, with fmt's true/false for the flags.
    // settings_from_toml reads this text back to an equal record.
    return fmt::format("[cache]\nclear_cache = {}\ncache_size_limit_mb = {}\noffline_save_face_codes = {}\n\n"
                       "[general]\ndense_mode = {}\n",
                       s.cache.clear_cache, s.cache.cache_size_limit_mb, s.cache.offline_save_face_codes,
                       s.general.dense_mode);
}

Expected<AppSettings, std::string> settings_from_toml(std::string_view text)
{
    // The bounds are checked first, so toml::parse and the recursive toml_to_json only ever see
    // bounded text. The error has the same shape as a parse error.
    if (auto bounds = check_toml_bounds(text))
        return unexpected(fmt::format("TOML parse error at line {}, column {}: {}", bounds->line, bounds->column,
                                      bounds->reason));
    toml::table table;
    try {
        table = toml::parse(text);
    } catch (const toml::parse_error& e) {
        const auto& at = e.source().begin;
        return unexpected(fmt::format("TOML parse error at line {}, column {}: {}", at.line, at.column, e.description()));
    }
    auto settings = read_settings(toml_to_json(table));
    if (!settings) {
        const auto& failure = settings.error();
        toml::source_position at{1, 1};
        if (auto found = position_of(table, failure.pointer))
            at = found;
        return unexpected(fmt::format("TOML parse error at line {}, column {}: {}", at.line, at.column, failure.reason));
    }
    return *settings;
}

std::string settings_json_text(const AppSettings& s)
{
    // The text is built by hand, with no spaces and keys in declaration order, and matches the
    // TOML form field for field.
    return fmt::format(R"({{"cache":{{"clear_cache":{},"cache_size_limit_mb":{},"offline_save_face_codes":{}}},)"
                       R"("general":{{"dense_mode":{}}}}})",
                       s.cache.clear_cache, s.cache.cache_size_limit_mb, s.cache.offline_save_face_codes,
                       s.general.dense_mode);
}

// Both JSON overloads share read_settings with the TOML path, so the rules and messages are the
// same.
Expected<AppSettings, std::string> settings_from_json(const json& value) { return read_json_form(value); }

Expected<AppSettings, std::string> settings_from_json(const JsonView& value) { return read_json_form(value); }

} // namespace vesper
