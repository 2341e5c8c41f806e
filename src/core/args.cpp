#include "core/args.h"

#include <limits>

#include <fmt/format.h>

namespace vesper {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string invalid_type_reason(const nlohmann::json& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::optional<JsonView> ArgReader::find(const std::string& key)
{
    if (!m_error.empty())
        return std::nullopt;
    const auto& root = m_args.value;
    if (!root.is_object() || !root.contains(key)) {
        fail(key, fmt::format("command {} missing required key {}", m_command, key));
        return std::nullopt;
    }
    return JsonView::root(m_args).member(key);
}

void ArgReader::fail(const std::string& key, const std::string& reason)
{
    if (m_error.empty())
        m_error = invalid_args_text(key, m_command, reason);
}

std::optional<std::string> ArgReader::text(const std::string& key)
{
    auto view = find(key);
    if (!view)
        return std::nullopt;
    const auto& v = view->value();
    if (!v.is_string()) {
        fail(key, invalid_type_reason(v, "a string"));
        return std::nullopt;
    }
    return v.get<std::string>();
}

std::optional<std::int32_t> ArgReader::i32(const std::string& key)
{
    auto view = find(key);
    if (!view)
        return std::nullopt;
    const auto& v = view->value();
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return static_cast<std::int32_t>(n);
        fail(key, fmt::format("invalid value: integer `{}`, expected i32", n));
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(n);
        fail(key, fmt::format("invalid value: integer `{}`, expected i32", n));
        return std::nullopt;
    }
    fail(key, invalid_type_reason(v, "i32"));
    return std::nullopt;
}

std::optional<nlohmann::json> ArgReader::any(const std::string& key)
{
    auto view = find(key);
    if (!view)
        return std::nullopt;
    return view->value();
}

} // namespace vesper
