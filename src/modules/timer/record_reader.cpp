/*
 * Turns JSON views into typed values for record readers and returns every failure as its reason
 * text. The scalar readers check the view's kind and range and build type reasons through
 * invalid_type. read_fields walks a record's fields in object or array form and calls the given
 * FieldReader once for each present field, so the caller fills its record by field index. Source
 * changes only wording: how a null is described and how an over-long array is reported.
 */
#include "modules/timer/record_reader.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace vesper::record {

namespace {

std::string describe(const JsonView& value, Source source)
{
    // Buffered values lost the JSON null; it reads as the unit value.
    if (source == Source::Buffered && value.is_null())
        return "unit value";
    return describe_json_value(value);
}

} // namespace

std::string invalid_type(const JsonView& found, Source source, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe(found, source), expected);
}

Read<std::uint32_t> read_u32(const JsonView& view, Source source)
{
    const auto& v = view;
    // Unsigned storage is tried first, then a signed value is checked for sign and range: -1 gives
    // "invalid value: integer `-1`, expected u32".
    if (v.is_number_unsigned()) {
        const auto n = v.unsigned_integer();
        if (n > std::numeric_limits<std::uint32_t>::max())
            return unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
        return static_cast<std::uint32_t>(n);
    }
    if (v.is_number_integer()) {
        const auto n = v.integer();
        if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
            return unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
        return static_cast<std::uint32_t>(n);
    }
    // An integer the view reports as wider than 64 bits still gets the invalid-value reason;
    // anything else, such as a float or a string, gets the type reason.
    if (const auto wide = view.wide_integer())
        return unexpected(fmt::format("invalid value: integer `{}`, expected u32", *wide));
    return unexpected(invalid_type(v, source, "u32"));
}

Read<std::optional<std::uint32_t>> read_optional_u32(const JsonView& view, Source source)
{
    // null gives none in both sources, before read_u32 could describe it as a unit value.
    if (view.is_null())
        return std::optional<std::uint32_t>{};
    auto n = read_u32(view, source);
    if (!n)
        return unexpected(std::move(n).error());
    return std::optional<std::uint32_t>{*n};
}

Read<std::string> read_string(const JsonView& view, Source source)
{
    if (!view.is_string())
        return unexpected(invalid_type(view, source, "a string"));
    return std::string(view.string());
}

Read<bool> read_bool(const JsonView& view, Source source)
{
    if (!view.is_boolean())
        return unexpected(invalid_type(view, source, "a boolean"));
    return view.boolean();
}

Expected<void, std::string> read_fields(const JsonView& view, Source source, std::string_view expecting,
                                        std::span<const Field> fields, const FieldReader& read, std::size_t first)
{
    if (view.is_object()) {
        // The last value of each field and how often its key came; other
        // keys are passed over.
        struct Found {
            std::optional<JsonView> value;
            std::size_t times = 0;
        };
        std::vector<Found> found(fields.size());
        for (const auto& member : view.members()) {
            // Linear search by exact key; a repeated key keeps its last value and counts each
            // occurrence.
            const auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == member.key; });
            if (field == fields.end())
                continue;
            auto& slot = found[static_cast<std::size_t>(field - fields.begin())];
            slot.value = member.value;
            ++slot.times;
        }
        // The generic value keeps its keys sorted; they are read in that order.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (found[i].times > 0)
                order.push_back(i);
        // Sorted by the keys' byte order, not field order, so with fields {b, a} field a is read
        // first.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fields[a].key < fields[b].key; });
        for (const std::size_t index : order) {
            // A duplicate is reported only when its turn comes: with fields a and b, an unreadable
            // a and b given twice, the a error is returned.
            if (found[index].times > 1)
                return unexpected(fmt::format("duplicate field `{}`", fields[index].key));
            if (auto done = read(index, *found[index].value); !done)
                return done;
        }
        // Only the first missing required field in field order is reported, and only after every
        // present field has read.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (found[i].times == 0 && !fields[i].optional)
                return unexpected(fmt::format("missing field `{}`", fields[i].key));
        return {};
    }
    if (view.is_array()) {
        const std::size_t count = fields.size();
        const std::size_t size = view.size();
        // Elements after the skipped leading ones; an array no longer than first gives 0.
        const std::size_t given = size > first ? size - first : 0;
        std::size_t i = 0;
        std::size_t at = 0;
        for (const JsonView element : view.elements()) {
            // Reading stops after the last field, so surplus elements are never read; they are
            // counted from the size below.
            if (i >= count)
                break;
            if (at++ < first)
                continue;
            if (auto done = read(i, element); !done)
                return done;
            ++i;
        }
        // Example: two fields, first 1 and an array of 2 read one value: "invalid length 1,
        // expected struct TimeOfDay with 2 elements".
        if (i < count)
            return unexpected(fmt::format("invalid length {}, expected {} with {} element{}", i, expecting, count,
                                          count == 1 ? "" : "s"));
        if (given > count) {
            // The two sources count differently: with first 1, two fields and an array of 5, Json
            // reports the whole size 5, Buffered the 4 elements after first.
            if (source == Source::Json)
                return unexpected(fmt::format("invalid length {}, expected fewer elements in array", size));
            return unexpected(fmt::format("invalid length {}, expected {} element{} in sequence", given, count,
                                          count == 1 ? "" : "s"));
        }
        return {};
    }
    // Neither object nor array: the type reason names the record, as in "expected struct
    // TimeOfDay".
    return unexpected(invalid_type(view, source, expecting));
}

} // namespace vesper::record
