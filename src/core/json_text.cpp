/*
 * Rewrites JSON text compactly with object keys sorted: read_json_events streams events into
 * JsonTextWriter, which appends output as it goes and records, per open object, where it starts,
 * and per member, its key and the byte span of its text. When an object closes out of strict key
 * order, its member spans are sorted and rejoined, the last of each key kept, and the object's
 * text is replaced in place. Inner objects finish before the enclosing member's span closes, so
 * outer spans already hold sorted text. json_member_text feeds the same reader to another sink.
 */
#include "core/json_text.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_events.h"
#include "core/text.h"

namespace vesper {

void JsonTextWriter::before_value()
{
    // Objects put their commas in key(), so a member's value adds none.
    if (m_frames.empty() || m_frames.back().object)
        return;
    if (m_frames.back().count++ > 0)
        m_out += ',';
}

void JsonTextWriter::null()
{
    before_value();
    m_out += "null";
}

void JsonTextWriter::boolean(bool v)
{
    before_value();
    m_out += v ? "true" : "false";
}

void JsonTextWriter::integer(std::int64_t v)
{
    before_value();
    fmt::format_to(std::back_inserter(m_out), "{}", v);
}

void JsonTextWriter::unsigned_integer(std::uint64_t v)
{
    before_value();
    fmt::format_to(std::back_inserter(m_out), "{}", v);
}

void JsonTextWriter::floating(double v, const std::string&)
{
    before_value();
    // The generic value's own float form (and null for what is not finite).
    m_out += nlohmann::json(v).dump();
}

void JsonTextWriter::string(std::string_view v)
{
    before_value();
    append_json_string(m_out, v);
}

void JsonTextWriter::key(std::string_view k)
{
    auto& frame = m_frames.back();
    // The previous member's span ends before this comma, so spans never include separators.
    if (frame.count++ > 0) {
        m_members.back().text_end = m_out.size();
        m_out += ',';
    }
    m_members.push_back({m_keys.size(), k.size(), m_out.size(), 0});
    m_keys += k;
    append_json_string(m_out, k);
    m_out += ':';
}

void JsonTextWriter::start_object()
{
    before_value();
    m_frames.push_back({true, m_out.size(), m_members.size(), m_keys.size()});
    m_out += '{';
}

void JsonTextWriter::end_object()
{
    const Frame frame = m_frames.back();
    m_frames.pop_back();
    const auto first = m_members.begin() + static_cast<std::ptrdiff_t>(frame.members);
    const auto last = m_members.end();
    if (first != last)
        m_members.back().text_end = m_out.size();

    // Equal neighbours fail the strict test, so duplicates also take the rewrite.
    bool in_order = true;
    for (auto it = first; it != last && in_order; ++it)
        in_order = it == first || key_of(*(it - 1)) < key_of(*it);
    if (in_order) {
        m_out += '}';
    } else {
        // Sorted by key, then by place, so the last of equal keys is last.
        std::sort(first, last, [this](const Member& a, const Member& b) {
            auto ka = key_of(a), kb = key_of(b);
            return ka != kb ? ka < kb : a.text < b.text;
        });
        // {"b":1,"a":2,"a":3} sorts to a@7, a@13, b@1 and becomes {"a":3,"b":1}.
        std::string text = "{";
        for (auto it = first; it != last; ++it) {
            if (it + 1 != last && key_of(*(it + 1)) == key_of(*it))
                continue;
            if (text.size() > 1)
                text += ',';
            text.append(m_out, it->text, it->text_end - it->text);
        }
        text += '}';
        // Cuts back to this object's '{' before appending the rebuilt text.
        m_out.resize(frame.start);
        m_out += text;
    }
    // Dropping these members and keys leaves the enclosing object's own entries at the tail.
    m_members.erase(first, last);
    m_keys.resize(frame.keys);
}

void JsonTextWriter::start_array()
{
    before_value();
    m_frames.push_back({false, m_out.size(), m_members.size(), m_keys.size()});
    m_out += '[';
}

void JsonTextWriter::end_array()
{
    m_frames.pop_back();
    m_out += ']';
}

Expected<std::string, std::string> sorted_json_text(std::string_view text, std::size_t max_depth)
{
    JsonTextWriter writer;
    if (auto read = read_json_events(text, writer, max_depth); !read)
        return unexpected(std::move(read).error());
    return writer.take();
}

Expected<std::optional<std::string>, std::string> json_member_text(std::string_view text,
                                                                   const std::vector<std::string_view>& path,
                                                                   std::size_t max_depth)
{
    JsonMemberText picker(path);
    if (auto read = read_json_events(text, picker, max_depth); !read)
        return unexpected(std::move(read).error());
    return std::move(picker.found());
}

} // namespace vesper
