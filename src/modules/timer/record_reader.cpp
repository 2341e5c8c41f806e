#include "modules/timer/record_reader.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace vesper::record {

namespace {

std::string describe(const nlohmann::json& value, Source source)
{
    // Buffered values lost the JSON null; it reads as the unit value.
    if (source == Source::Buffered && value.is_null())
        return "unit value";
    return describe_json_value(value);
}

} // namespace

std::string invalid_type(const nlohmann::json& found, Source source, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe(found, source), expected);
}

Read<std::uint32_t> read_u32(const JsonView& view, Source source)
{
    const auto& v = view.value();
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max())
            return unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
        return static_cast<std::uint32_t>(n);
    }
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
            return unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
        return static_cast<std::uint32_t>(n);
    }
    if (const auto* wide = view.wide_integer())
        return unexpected(fmt::format("invalid value: integer `{}`, expected u32", *wide));
    return unexpected(invalid_type(v, source, "u32"));
}

Read<std::optional<std::uint32_t>> read_optional_u32(const JsonView& view, Source source)
{
    if (view.value().is_null())
        return std::optional<std::uint32_t>{};
    auto n = read_u32(view, source);
    if (!n)
        return unexpected(std::move(n).error());
    return std::optional<std::uint32_t>{*n};
}

Read<std::string> read_string(const JsonView& view, Source source)
{
    if (!view.value().is_string())
        return unexpected(invalid_type(view.value(), source, "a string"));
    return view.value().get<std::string>();
}

Read<bool> read_bool(const JsonView& view, Source source)
{
    if (!view.value().is_boolean())
        return unexpected(invalid_type(view.value(), source, "a boolean"));
    return view.value().get<bool>();
}

Expected<void, std::string> read_fields(const JsonView& view, Source source, std::string_view expecting,
                                        std::span<const Field> fields, const FieldReader& read, std::size_t first)
{
    const auto& v = view.value();
    if (v.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        const auto& duplicates = view.duplicate_keys();
        // The object keeps its keys sorted; they are read in that order.
        for (auto it = v.begin(); it != v.end(); ++it) {
            const auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == it.key(); });
            if (field == fields.end())
                continue;
            if (std::find(duplicates.begin(), duplicates.end(), it.key()) != duplicates.end())
                return unexpected(fmt::format("duplicate field `{}`", it.key()));
            const auto index = static_cast<std::size_t>(field - fields.begin());
            if (auto done = read(index, view.member(it.key())); !done)
                return done;
            seen[index] = true;
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!seen[i] && !fields[i].optional)
                return unexpected(fmt::format("missing field `{}`", fields[i].key));
        return {};
    }
    if (v.is_array()) {
        const std::size_t count = fields.size();
        const std::size_t given = v.size() > first ? v.size() - first : 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i >= given)
                return unexpected(fmt::format("invalid length {}, expected {} with {} element{}", i, expecting, count,
                                              count == 1 ? "" : "s"));
            if (auto done = read(i, view.element(first + i)); !done)
                return done;
        }
        if (given > count) {
            if (source == Source::Json)
                return unexpected(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
            return unexpected(fmt::format("invalid length {}, expected {} element{} in sequence", given, count,
                                          count == 1 ? "" : "s"));
        }
        return {};
    }
    return unexpected(invalid_type(v, source, expecting));
}

} // namespace vesper::record
