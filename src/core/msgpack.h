#pragma once
// MessagePack for the player services: a map encoder in the shortest forms,
// and two decoders (into a generic JSON value, and into a generic MessagePack
// value), both refusing nesting deeper than 1024 levels. Both read the bytes
// once without building anything before they decode, so that no count in a
// header makes them reserve memory for values that are not there.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <msgpack.hpp>
#include <nlohmann/json.hpp>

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

// nil -> null, booleans, integers and floats -> JSON booleans and numbers
// (non-finite floats -> null), strings -> strings (invalid UTF-8 replaced),
// binary -> arrays of byte values, arrays -> arrays, maps -> objects (the
// last of repeated keys wins). Extension values and keys that are not
// strings fail, and so do bytes after the value.
Expected<nlohmann::json, std::string> decode_json(std::string_view bytes);

// The value as MessagePack has it; the handle owns its memory.
Expected<msgpack::object_handle, std::string> decode_value(std::string_view bytes);

// The first entry of a map whose key is a valid UTF-8 string equal to name.
const msgpack::object* find_entry(const msgpack::object& map, std::string_view name);

} // namespace vesper::mpack
