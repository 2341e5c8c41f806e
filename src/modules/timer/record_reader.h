#pragma once
// Reading the page's records from JSON: an object (keys matched exactly,
// unknown keys skipped, a key given twice refused) or an array of the field
// values in order. Failures are the reason texts of argument errors.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_doc.h"

namespace vesper::record {

template <class T>
using Read = Expected<T, std::string>;

// Where a value is read from: the page's JSON directly, or the fields of a
// schedule buffered behind its `type` tag. A few reason texts differ.
enum class Source { Json, Buffered };

std::string invalid_type(const JsonView& found, Source source, std::string_view expected);

Read<std::uint32_t> read_u32(const JsonView& view, Source source);
// null reads as none.
Read<std::optional<std::uint32_t>> read_optional_u32(const JsonView& view, Source source);
Read<std::string> read_string(const JsonView& view, Source source);
Read<bool> read_bool(const JsonView& view, Source source);

template <class T, class ReadElement>
Read<std::vector<T>> read_list(const JsonView& view, Source source, ReadElement&& read_element)
{
    if (!view.is_array())
        return unexpected(invalid_type(view, source, "a sequence"));
    // Not reserved: a long array of elements that do not read ends at the
    // first of them.
    std::vector<T> out;
    for (const JsonView e : view.elements()) {
        auto element = read_element(e);
        if (!element)
            return unexpected(std::move(element).error());
        out.push_back(std::move(element).value());
    }
    return out;
}

struct Field {
    std::string_view key;
    bool optional = false; // may be absent from an object (never from an array)
};

// Reads one field's value into the record being built.
using FieldReader = std::function<Expected<void, std::string>(std::size_t index, const JsonView& value)>;

// Reads the fields of a record. `expecting` names the record in reasons
// ("struct TimeOfDay"); in the array form the values start at element `first`.
// An object's fields are read in key order, then missing ones reported in
// field order.
Expected<void, std::string> read_fields(const JsonView& view, Source source, std::string_view expecting,
                                        std::span<const Field> fields, const FieldReader& read,
                                        std::size_t first = 0);

} // namespace vesper::record
