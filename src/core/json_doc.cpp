#include "core/json_doc.h"

#include <fmt/format.h>

namespace vesper {

namespace {

std::string escape_pointer_token(const std::string& token)
{
    std::string out;
    for (char c : token) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// An integer literal that reached the float path: it overflowed 64 bits.
bool is_integer_text(const std::string& text)
{
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Builds the value like nlohmann's DOM parser and records duplicate keys.
class DocBuilder {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    DocBuilder(JsonDoc& doc, std::size_t max_depth) : m_doc(doc), m_max_depth(max_depth) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    bool number_integer(number_integer_t v) { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(json(v)); }
    bool number_float(number_float_t v, const string_t& text)
    {
        // A key given twice may put a float where a wide integer was.
        if (is_integer_text(text))
            m_doc.wide_integers[child_pointer()] = text;
        else if (!m_doc.wide_integers.empty())
            m_doc.wide_integers.erase(child_pointer());
        return put(json(v));
    }
    bool string(string_t& v) { return put(json(std::move(v))); }
    bool binary(binary_t& v) { return put(json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool key(string_t& k)
    {
        auto& frame = m_frames.back();
        if (frame.value->contains(k))
            m_doc.duplicates[frame.pointer].push_back(k);
        frame.key = k;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex)
    {
        m_error = ex.what();
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    struct Frame {
        json* value;
        std::string pointer;
        std::string key;
    };

    std::string child_pointer() const
    {
        if (m_frames.empty())
            return "";
        const auto& frame = m_frames.back();
        if (frame.value->is_array())
            return frame.pointer + "/" + std::to_string(frame.value->size());
        return frame.pointer + "/" + escape_pointer_token(frame.key);
    }

    json* insert(json v)
    {
        if (m_frames.empty()) {
            m_doc.value = std::move(v);
            return &m_doc.value;
        }
        auto& frame = m_frames.back();
        if (frame.value->is_array()) {
            frame.value->push_back(std::move(v));
            return &frame.value->back();
        }
        auto& slot = (*frame.value)[frame.key];
        slot = std::move(v);
        return &slot;
    }

    bool put(json v)
    {
        insert(std::move(v));
        return true;
    }

    bool open(json v)
    {
        if (m_max_depth != 0 && m_frames.size() + 1 > m_max_depth) {
            m_error = fmt::format("recursion limit exceeded (more than {} levels)", m_max_depth);
            return false;
        }
        auto pointer = child_pointer();
        json* slot = insert(std::move(v));
        m_frames.push_back({slot, std::move(pointer), {}});
        return true;
    }

    bool close()
    {
        m_frames.pop_back();
        return true;
    }

    JsonDoc& m_doc;
    std::size_t m_max_depth;
    std::vector<Frame> m_frames;
    std::string m_error;
};

} // namespace

Expected<JsonDoc, std::string> parse_json_doc(std::string_view text, JsonParseOptions options)
{
    JsonDoc doc;
    DocBuilder builder(doc, options.max_depth);
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    if (!ok) {
        std::string error = builder.error().empty() ? std::string("invalid JSON") : builder.error();
        return unexpected(std::move(error));
    }
    return doc;
}

JsonView JsonView::member(const std::string& key) const
{
    return {*m_doc, m_value->at(key), m_pointer + "/" + escape_pointer_token(key)};
}

JsonView JsonView::element(std::size_t index) const
{
    return {*m_doc, m_value->at(index), m_pointer + "/" + std::to_string(index)};
}

const std::vector<std::string>& JsonView::duplicate_keys() const
{
    static const std::vector<std::string> none;
    auto it = m_doc->duplicates.find(m_pointer);
    return it == m_doc->duplicates.end() ? none : it->second;
}

const std::string* JsonView::wide_integer() const
{
    if (!m_value->is_number_float())
        return nullptr;
    auto it = m_doc->wide_integers.find(m_pointer);
    return it == m_doc->wide_integers.end() ? nullptr : &it->second;
}

std::string describe_json_value(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: return "value";
    }
    return "value";
}

} // namespace vesper
