#pragma once
// A parsed JSON text that remembers which keys its objects held twice, since
// the generic value keeps only one of them.
#include <compare>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vesper {

// Deepest nesting any JSON text may have, the outermost array or object
// counting 1: deeper values would overflow the stack of code that walks them.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Where a value stands: its container (an object's member map or an array's
// vector, which stay put when the values holding them move; null for the
// root) and its member key or element index.
struct JsonPlace {
    const void* container = nullptr;
    std::string key;
    std::size_t index = 0;
    auto operator<=>(const JsonPlace&) const = default;
};

struct JsonDoc {
    JsonDoc() = default;
    JsonDoc(const JsonDoc& other);
    JsonDoc& operator=(const JsonDoc& other);
    JsonDoc(JsonDoc&&) noexcept = default;
    JsonDoc& operator=(JsonDoc&&) noexcept = default;

    nlohmann::json value;
    // Object (by the address of its member map, which stays put when the
    // value holding it moves) -> the keys it held more than once, in text
    // order. Only objects that held a key twice have an entry.
    std::unordered_map<const nlohmann::json::object_t*, std::vector<std::string>> duplicates;
    // Integers beyond the 64-bit range (held as floats in `value`) -> their
    // text, by place: the array or object holding them (null for the root)
    // and the member key or the element index.
    std::map<JsonPlace, std::string> wide_integers;
};

struct JsonParseOptions {
    // Deepest nesting accepted, the outermost array or object counting 1;
    // never more than kMaxJsonDepth (0 or a larger number means that).
    std::size_t max_depth = kMaxJsonDepth;
};

// Parses one JSON value; white space around it is allowed, anything else is
// not. Besides the value it keeps memory linear in the text's length,
// whatever its shape.
Expected<JsonDoc, std::string> parse_json_doc(std::string_view text, JsonParseOptions options = {});

// A position inside a JsonDoc.
class JsonView {
public:
    JsonView(const JsonDoc& doc, const nlohmann::json& value) : m_doc(&doc), m_value(&value) {}
    JsonView(const JsonDoc& doc, const nlohmann::json& value, const void* container, const std::string* key, std::size_t index)
        : m_doc(&doc), m_value(&value), m_container(container), m_key(key), m_index(index) {}
    static JsonView root(const JsonDoc& doc) { return {doc, doc.value}; }

    const nlohmann::json& value() const { return *m_value; }
    // The member of an object value (which must exist).
    JsonView member(const std::string& key) const;
    JsonView element(std::size_t index) const;
    // Keys this object held more than once.
    const std::vector<std::string>& duplicate_keys() const;
    // The text of an integer too wide for 64 bits at this place, else null.
    const std::string* wide_integer() const;

private:
    const JsonDoc* m_doc;
    const nlohmann::json* m_value;
    const void* m_container = nullptr;
    const std::string* m_key = nullptr;
    std::size_t m_index = 0;
};

// "invalid type: string \"x\", expected u32": the found part of a reason.
std::string describe_json_value(const nlohmann::json& value);

} // namespace vesper
