#pragma once
// A parsed JSON text kept compactly: its values in text order on one tape of
// 8-byte words (a container is a start word, its contents and an end word; a
// scalar takes one to three words) and the bytes of its strings and keys in
// one buffer. No value costs an allocation of its own, so a text of any shape
// costs a small multiple of its length. Nothing is merged: a key that an
// object holds twice is there twice, and a lookup finds the last one, as the
// generic value keeps it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vesper {

// Deepest nesting any JSON text may have, the outermost array or object
// counting 1: deeper values would overflow the stack of code that walks them.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Integer is an integer written with a minus sign (-0 too), Unsigned one
// without; an integer beyond 64 bits is a Float that keeps its text
// (JsonView::wide_integer).
enum class JsonKind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

class JsonView;

class JsonDoc {
public:
    // The document of `null`.
    JsonDoc();

    // Bytes it holds, tape and strings.
    std::size_t footprint() const { return m_tape.capacity() * sizeof(std::uint64_t) + m_bytes.capacity(); }

private:
    friend class JsonView;
    friend class JsonTapeBuilder;

    std::vector<std::uint64_t> m_tape;
    std::string m_bytes;
};

struct JsonParseOptions {
    // Deepest nesting accepted, the outermost array or object counting 1;
    // never more than kMaxJsonDepth (0 or a larger number means that).
    std::size_t max_depth = kMaxJsonDepth;
};

// Parses one JSON value; white space around it is allowed, anything else is
// not. The errors are the reader's messages, and "recursion limit exceeded
// (more than {} levels)".
Expected<JsonDoc, std::string> parse_json_doc(std::string_view text, JsonParseOptions options = {});

struct JsonMember;
template <class Item>
class JsonItems;

// A value inside a JsonDoc, which must outlive it.
class JsonView {
public:
    static JsonView root(const JsonDoc& doc) { return {doc, 0}; }

    JsonKind kind() const;
    bool is_null() const { return kind() == JsonKind::Null; }
    bool is_boolean() const { return kind() == JsonKind::Boolean; }
    // Integer or Unsigned.
    bool is_number_integer() const { return kind() == JsonKind::Integer || kind() == JsonKind::Unsigned; }
    bool is_number_unsigned() const { return kind() == JsonKind::Unsigned; }
    bool is_number_float() const { return kind() == JsonKind::Float; }
    bool is_string() const { return kind() == JsonKind::String; }
    bool is_array() const { return kind() == JsonKind::Array; }
    bool is_object() const { return kind() == JsonKind::Object; }

    // Each for the value of its kind.
    bool boolean() const;
    std::int64_t integer() const;
    std::uint64_t unsigned_integer() const;
    double floating() const;
    std::string_view string() const;
    // The text of an integer too wide for 64 bits (a Float), else none.
    std::optional<std::string_view> wide_integer() const;

    // An array's elements or an object's members (a key given twice counts
    // twice); 0 for a scalar.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    using Elements = JsonItems<JsonView>;
    using Members = JsonItems<JsonMember>;
    // An array's elements, in order (none for other kinds).
    Elements elements() const;
    // An object's members in text order, repeated keys included (none for
    // other kinds).
    Members members() const;
    // An object's members sorted by key, the last of a repeated key only:
    // the order in which the generic value holds them.
    std::vector<JsonMember> sorted_members() const;

    // The last member of that key, if this is an object that has one.
    std::optional<JsonView> find(std::string_view key) const;
    // The element at that index (counted from the start: for tests and
    // short arrays).
    std::optional<JsonView> element(std::size_t index) const;

    // The value as the generic value: a scalar as it is, a container empty
    // (enough for a reader's "invalid type" reason).
    nlohmann::json shallow() const;
    // The whole value as the generic value (keys sorted, the last of a
    // repeated key kept).
    nlohmann::json to_json() const;

private:
    friend class JsonDoc;
    template <class Item>
    friend class JsonItems;
    JsonView(const JsonDoc& doc, std::size_t at) : m_doc(&doc), m_at(at) {}
    // The element or member whose first word is at `at`.
    static JsonView item_at(const JsonDoc& doc, std::size_t at, const JsonView*) { return {doc, at}; }
    static JsonMember item_at(const JsonDoc& doc, std::size_t at, const JsonMember*);

    std::uint64_t word(std::size_t at) const { return m_doc->m_tape[at]; }
    // The text of the string, key or wide integer whose first word is at `at`.
    static std::string_view text_at(const JsonDoc& doc, std::size_t at);
    // The first word after the value (or the member's key and value) at `at`.
    static std::size_t after(const JsonDoc& doc, std::size_t at);
    // The words between an array's (or an object's) start and end word;
    // none for any other kind.
    std::pair<std::size_t, std::size_t> contents(bool array) const;

    const JsonDoc* m_doc;
    std::size_t m_at; // of the value's first word
};

struct JsonMember {
    std::string_view key;
    JsonView value;
};

// The elements (Item JsonView) or members (Item JsonMember) of a container,
// in text order.
template <class Item>
class JsonItems {
public:
    class iterator {
    public:
        Item operator*() const { return JsonView::item_at(*m_doc, m_at, static_cast<const Item*>(nullptr)); }
        iterator& operator++()
        {
            m_at = JsonView::after(*m_doc, m_at);
            return *this;
        }
        bool operator==(const iterator& other) const { return m_at == other.m_at; }

    private:
        friend class JsonItems;
        iterator(const JsonDoc& doc, std::size_t at) : m_doc(&doc), m_at(at) {}
        const JsonDoc* m_doc;
        std::size_t m_at; // of an element, or of a member's key
    };
    iterator begin() const { return {*m_doc, m_begin}; }
    iterator end() const { return {*m_doc, m_end}; }

private:
    friend class JsonView;
    JsonItems(const JsonDoc& doc, std::size_t begin, std::size_t end) : m_doc(&doc), m_begin(begin), m_end(end) {}
    const JsonDoc* m_doc;
    std::size_t m_begin, m_end;
};

// The value written as the generic value prints it with a two-space indent
// (keys sorted, the last of a repeated key kept), or none once the text
// would pass max_bytes.
std::optional<std::string> pretty_json_text(const JsonView& value, std::size_t max_bytes);

// "invalid type: string \"x\", expected u32": the found part of a reason.
std::string describe_json_value(const nlohmann::json& value);
std::string describe_json_value(const JsonView& value);

} // namespace vesper
