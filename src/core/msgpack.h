#pragma once
// MessagePack for the player services: a map encoder in the shortest forms,
// a decoder into JSON text and a finder of one value, both refusing nesting
// deeper than 1024 levels. Both read the bytes once without building anything
// before they decode, so that no count in a header makes them reserve memory
// for values that are not there.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <msgpack.hpp>

#include "core/result.h"

namespace vesper::mpack {

inline constexpr std::size_t kMaxDepth = 1024;

struct MapEntry {
    std::string key;
    std::variant<std::string, std::uint64_t> value;
};

// A fixmap (at most 15 entries) of string keys to strings and unsigned
// integers, each in its shortest form.
Expected<std::string, std::string> encode_map(const std::vector<MapEntry>& entries);

// The JSON text of the value as the generic JSON value would print it:
// nil -> null, booleans, integers and floats -> JSON booleans and numbers
// (non-finite floats -> null), strings -> strings (invalid UTF-8 replaced),
// binary -> arrays of byte values, arrays -> arrays, maps -> objects (sorted
// by key, the last of repeated keys wins). Extension values and keys that are
// not strings fail, and so do bytes after the value.
Expected<std::string, std::string> decode_json_text(std::string_view bytes);
// Only the text of the value that json_member_text would find in that text;
// the errors are decode_json_text's.
Expected<std::optional<std::string>, std::string> decode_json_member_text(std::string_view bytes,
                                                                          const std::vector<std::string_view>& path);

// A value found in MessagePack bytes: its type and, for numbers and strings,
// what it holds (containers are not kept).
struct Entry {
    msgpack::type::object_type type = msgpack::type::NIL;
    bool boolean = false;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
    std::string str;
};

// The value reached from the root by following, at each map, the first entry
// whose key is a valid UTF-8 string equal to the next name of the path;
// nullopt when an entry is missing or a value on the way is not a map. Any
// key and extension values are allowed, and nothing else is built.
Expected<std::optional<Entry>, std::string> find_entry(std::string_view bytes, const std::vector<std::string_view>& path);

} // namespace vesper::mpack
