// The settings record's two forms: the TOML file and the JSON of the page.
#include <array>
#include <limits>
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
    std::string reason;
    std::string pointer;
};

std::string invalid_type(const json& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

Expected<bool, ReadFailure> read_flag(const json& table, const std::string& key, const std::string& at)
{
    if (!table.contains(key))
        return unexpected(ReadFailure{fmt::format("missing field `{}`", key), at});
    const auto& v = table.at(key);
    if (!v.is_boolean())
        return unexpected(ReadFailure{invalid_type(v, "a boolean"), at + "/" + key});
    return v.get<bool>();
}

Expected<std::uint32_t, ReadFailure> read_u32(const json& table, const std::string& key, const std::string& at)
{
    if (!table.contains(key))
        return unexpected(ReadFailure{fmt::format("missing field `{}`", key), at});
    const auto& v = table.at(key);
    auto where = at + "/" + key;
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max())
            return unexpected(ReadFailure{fmt::format("invalid value: integer `{}`, expected u32", n), where});
        return static_cast<std::uint32_t>(n);
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
            return unexpected(ReadFailure{fmt::format("invalid value: integer `{}`, expected u32", n), where});
        return static_cast<std::uint32_t>(n);
    }
    return unexpected(ReadFailure{invalid_type(v, "u32"), where});
}

Expected<AppSettings, ReadFailure> read_settings(const json& root)
{
    if (!root.is_object())
        return unexpected(ReadFailure{invalid_type(root, "struct AppSettings"), ""});
    if (!root.contains("cache"))
        return unexpected(ReadFailure{"missing field `cache`", ""});
    const auto& cache = root.at("cache");
    if (!cache.is_object())
        return unexpected(ReadFailure{invalid_type(cache, "struct CacheSettings"), "/cache"});
    if (!root.contains("general"))
        return unexpected(ReadFailure{"missing field `general`", ""});
    const auto& general = root.at("general");
    if (!general.is_object())
        return unexpected(ReadFailure{invalid_type(general, "struct GeneralSettings"), "/general"});

    AppSettings settings;
    settings.cache.clear_cache = VESPER_TRY(read_flag(cache, "clear_cache", "/cache"));
    settings.cache.cache_size_limit_mb = VESPER_TRY(read_u32(cache, "cache_size_limit_mb", "/cache"));
    settings.cache.offline_save_face_codes = VESPER_TRY(read_flag(cache, "offline_save_face_codes", "/cache"));
    settings.general.dense_mode = VESPER_TRY(read_flag(general, "dense_mode", "/general"));
    return settings;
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
    if (auto* v = node.as_date())
        text << v->get();
    else if (auto* v = node.as_time())
        text << v->get();
    else if (auto* v = node.as_date_time())
        text << v->get();
    return json(text.str());
}

// Where the value at a failure's pointer ("", "/cache", "/cache/key") stands
// in the text: the deepest table on the way that exists.
toml::source_position position_of(const toml::table& root, std::string_view pointer)
{
    toml::source_position at = root.source().begin;
    const toml::node* node = &root;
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
    return fmt::format("[cache]\nclear_cache = {}\ncache_size_limit_mb = {}\noffline_save_face_codes = {}\n\n"
                       "[general]\ndense_mode = {}\n",
                       s.cache.clear_cache, s.cache.cache_size_limit_mb, s.cache.offline_save_face_codes,
                       s.general.dense_mode);
}

Expected<AppSettings, std::string> settings_from_toml(std::string_view text)
{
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
    return fmt::format(R"({{"cache":{{"clear_cache":{},"cache_size_limit_mb":{},"offline_save_face_codes":{}}},)"
                       R"("general":{{"dense_mode":{}}}}})",
                       s.cache.clear_cache, s.cache.cache_size_limit_mb, s.cache.offline_save_face_codes,
                       s.general.dense_mode);
}

Expected<AppSettings, std::string> settings_from_json(const json& value)
{
    auto settings = read_settings(value);
    if (!settings)
        return unexpected(std::move(settings).error().reason);
    return *settings;
}

Expected<AppSettings, std::string> settings_from_json(const JsonView& value)
{
    // What read_settings looks at: the two tables and their fields, each a
    // scalar or an empty container of its kind; nothing else is built.
    static constexpr std::pair<const char*, std::array<const char*, 3>> kTables[] = {
        {"cache", {"clear_cache", "cache_size_limit_mb", "offline_save_face_codes"}},
        {"general", {"dense_mode", nullptr, nullptr}},
    };
    json root = value.shallow();
    if (value.is_object())
        for (const auto& [name, fields] : kTables) {
            auto table = value.find(name);
            if (!table)
                continue;
            json& part = root[name] = table->shallow();
            for (const char* field : fields)
                if (field && table->is_object())
                    if (auto found = table->find(field))
                        part[field] = found->shallow();
        }
    return settings_from_json(root);
}

} // namespace vesper
