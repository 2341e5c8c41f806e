#include "core/json_doc.h"

#include <algorithm>

#include <fmt/format.h>

namespace vesper {

namespace {

using json = nlohmann::json;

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
// Per open container it keeps one pointer and the pending key, so memory
// beyond the value itself stays linear in the text.
class DocBuilder {
public:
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
            m_doc.wide_integers[child_place()] = text;
        else if (!m_doc.wide_integers.empty())
            m_doc.wide_integers.erase(child_place());
        return put(json(v));
    }
    bool string(string_t& v) { return put(json(std::move(v))); }
    bool binary(binary_t& v) { return put(json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool key(string_t& k)
    {
        auto& frame = m_frames.back();
        auto* object = frame.value->get_ptr<json::object_t*>();
        if (auto it = object->find(k); it != object->end()) {
            // The value of the repeated key replaces the earlier one, which
            // takes whatever it recorded with it.
            forget(it->second);
            m_doc.duplicates[object].push_back(k);
        }
        frame.key = std::move(k);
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
        std::string key;
    };

    // The place the next value takes.
    JsonPlace child_place() const
    {
        if (m_frames.empty())
            return {};
        const auto& frame = m_frames.back();
        if (auto* array = frame.value->get_ptr<const json::array_t*>())
            return {array, {}, array->size()};
        return {frame.value->get_ptr<const json::object_t*>(), frame.key, 0};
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
        auto* object = frame.value->get_ptr<json::object_t*>();
        auto [it, added] = object->try_emplace(std::move(frame.key));
        it->second = std::move(v);
        frame.key.clear();
        return &it->second;
    }

    bool put(json v)
    {
        insert(std::move(v));
        return true;
    }

    bool open(json v)
    {
        if (m_frames.size() + 1 > m_max_depth) {
            m_error = fmt::format("recursion limit exceeded (more than {} levels)", m_max_depth);
            return false;
        }
        json* slot = insert(std::move(v));
        m_frames.push_back({slot, {}});
        return true;
    }

    bool close()
    {
        m_frames.pop_back();
        return true;
    }

    // Drops the records of the objects inside a value about to be replaced,
    // so that a later object at a reused address does not inherit them.
    void forget(const json& replaced)
    {
        if (m_doc.duplicates.empty() || !replaced.is_structured())
            return;
        std::vector<const json*> pending{&replaced};
        while (!pending.empty()) {
            const json* v = pending.back();
            pending.pop_back();
            if (const auto* object = v->get_ptr<const json::object_t*>())
                m_doc.duplicates.erase(object);
            if (v->is_structured())
                for (const auto& child : *v)
                    if (child.is_structured())
                        pending.push_back(&child);
        }
    }

    JsonDoc& m_doc;
    std::size_t m_max_depth;
    std::vector<Frame> m_frames;
    std::string m_error;
};

} // namespace

JsonDoc::JsonDoc(const JsonDoc& other) : value(other.value)
{
    if (other.duplicates.empty() && other.wide_integers.empty())
        return;
    // Container of `other` -> the same container in the copy.
    std::unordered_map<const void*, const void*> moved{{nullptr, nullptr}};
    // The copy's objects live elsewhere: walk both values side by side.
    std::vector<std::pair<const json*, const json*>> pending{{&other.value, &value}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        if (const auto* object = from->get_ptr<const json::object_t*>()) {
            moved.emplace(object, to->get_ptr<const json::object_t*>());
            if (auto it = other.duplicates.find(object); it != other.duplicates.end())
                duplicates.emplace(to->get_ptr<const json::object_t*>(), it->second);
            auto a = object->begin();
            for (auto b = to->get_ptr<const json::object_t*>()->begin(); a != object->end(); ++a, ++b)
                if (a->second.is_structured())
                    pending.push_back({&a->second, &b->second});
        } else if (from->is_array()) {
            moved.emplace(from->get_ptr<const json::array_t*>(), to->get_ptr<const json::array_t*>());
            for (std::size_t i = 0; i < from->size(); ++i)
                if ((*from)[i].is_structured())
                    pending.push_back({&(*from)[i], &(*to)[i]});
        }
    }
    for (const auto& [place, text] : other.wide_integers)
        if (auto it = moved.find(place.container); it != moved.end())
            wide_integers.emplace(JsonPlace{it->second, place.key, place.index}, text);
}

JsonDoc& JsonDoc::operator=(const JsonDoc& other)
{
    if (this != &other)
        *this = JsonDoc(other);
    return *this;
}

Expected<JsonDoc, std::string> parse_json_doc(std::string_view text, JsonParseOptions options)
{
    JsonDoc doc;
    const std::size_t depth = options.max_depth == 0 ? kMaxJsonDepth : std::min(options.max_depth, kMaxJsonDepth);
    DocBuilder builder(doc, depth);
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    if (!ok) {
        std::string error = builder.error().empty() ? std::string("invalid JSON") : builder.error();
        return unexpected(std::move(error));
    }
    return doc;
}

JsonView JsonView::member(const std::string& key) const
{
    const auto* object = m_value->get_ptr<const json::object_t*>();
    if (!object)
        return {*m_doc, m_value->at(key)}; // throws as at() does
    auto it = object->find(key);
    if (it == object->end())
        return {*m_doc, m_value->at(key)};
    // The key as the object holds it, which lives as long as the value.
    return {*m_doc, it->second, object, &it->first, 0};
}

JsonView JsonView::element(std::size_t index) const
{
    return {*m_doc, m_value->at(index), m_value->get_ptr<const json::array_t*>(), nullptr, index};
}

const std::vector<std::string>& JsonView::duplicate_keys() const
{
    static const std::vector<std::string> none;
    const auto* object = m_value->get_ptr<const nlohmann::json::object_t*>();
    if (!object)
        return none;
    auto it = m_doc->duplicates.find(object);
    return it == m_doc->duplicates.end() ? none : it->second;
}

const std::string* JsonView::wide_integer() const
{
    if (!m_value->is_number_float() || m_doc->wide_integers.empty())
        return nullptr;
    auto it = m_doc->wide_integers.find(JsonPlace{m_container, m_key ? *m_key : std::string(), m_index});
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
