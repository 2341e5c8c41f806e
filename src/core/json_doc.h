#pragma once
// A parsed JSON text that remembers which keys its objects held twice, since
// the generic value keeps only one of them.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vesper {

struct JsonDoc {
    nlohmann::json value;
    // JSON pointer of an object -> the keys it held more than once, in text order.
    std::map<std::string, std::vector<std::string>> duplicates;
    // JSON pointer of an integer beyond the 64-bit range (held as a float in
    // `value`) -> its text.
    std::map<std::string, std::string> wide_integers;
};

struct JsonParseOptions {
    // Deepest nesting accepted, the outermost array or object counting 1; 0: no limit.
    std::size_t max_depth = 0;
};

// Parses one JSON value; white space around it is allowed, anything else is not.
Expected<JsonDoc, std::string> parse_json_doc(std::string_view text, JsonParseOptions options = {});

// A position inside a JsonDoc: the value and its JSON pointer.
class JsonView {
public:
    JsonView(const JsonDoc& doc, const nlohmann::json& value, std::string pointer)
        : m_doc(&doc), m_value(&value), m_pointer(std::move(pointer))
    {
    }
    static JsonView root(const JsonDoc& doc) { return {doc, doc.value, ""}; }

    const nlohmann::json& value() const { return *m_value; }
    const std::string& pointer() const { return m_pointer; }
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
    std::string m_pointer;
};

// "invalid type: string \"x\", expected u32": the found part of a reason.
std::string describe_json_value(const nlohmann::json& value);

} // namespace vesper
