#pragma once
// A parsed JSON text that remembers which keys its objects held twice, since
// the generic value keeps only one of them.
#include <cstddef>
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
    static JsonView root(const JsonDoc& doc) { return {doc, doc.value}; }

    const nlohmann::json& value() const { return *m_value; }
    // The member of an object value (which must exist).
    JsonView member(const std::string& key) const;
    JsonView element(std::size_t index) const;
    // Keys this object held more than once.
    const std::vector<std::string>& duplicate_keys() const;

private:
    const JsonDoc* m_doc;
    const nlohmann::json* m_value;
};

// "invalid type: string \"x\", expected u32": the found part of a reason.
std::string describe_json_value(const nlohmann::json& value);

} // namespace vesper
