#include "core/json_text.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_events.h"
#include "core/text.h"

namespace vesper {

void JsonTextWriter::before_value()
{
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
        std::string text = "{";
        for (auto it = first; it != last; ++it) {
            if (it + 1 != last && key_of(*(it + 1)) == key_of(*it))
                continue;
            if (text.size() > 1)
                text += ',';
            text.append(m_out, it->text, it->text_end - it->text);
        }
        text += '}';
        m_out.resize(frame.start);
        m_out += text;
    }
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

namespace {

// Follows the path and writes the value at its end, afresh at each
// occurrence so that the last one counts.
class MemberText {
public:
    explicit MemberText(const std::vector<std::string_view>& path) : m_path(path) {}

    void null() { scalar([](JsonTextWriter& w) { w.null(); }); }
    void boolean(bool v) { scalar([v](JsonTextWriter& w) { w.boolean(v); }); }
    void integer(std::int64_t v) { scalar([v](JsonTextWriter& w) { w.integer(v); }); }
    void unsigned_integer(std::uint64_t v) { scalar([v](JsonTextWriter& w) { w.unsigned_integer(v); }); }
    void floating(double v, const std::string&) { scalar([v](JsonTextWriter& w) { w.floating(v); }); }
    void string(std::string& v) { scalar([&v](JsonTextWriter& w) { w.string(v); }); }
    void key(std::string& k)
    {
        if (m_capture > 0) {
            m_writer.key(k);
            return;
        }
        m_next = Next::Off;
        if (m_matched > 0 && m_depth == m_matched && k == m_path[m_matched - 1]) {
            m_next = m_matched == m_path.size() ? Next::Target : Next::Inner;
            // A later value of the key replaces what was found in the earlier.
            m_found.reset();
        }
    }
    void start_object() { open([](JsonTextWriter& w) { w.start_object(); }, true); }
    void end_object() { close([](JsonTextWriter& w) { w.end_object(); }); }
    void start_array() { open([](JsonTextWriter& w) { w.start_array(); }, false); }
    void end_array() { close([](JsonTextWriter& w) { w.end_array(); }); }

    std::optional<std::string>& found() { return m_found; }

private:
    enum class Next { Off, Inner, Target };

    template <class Write>
    void scalar(Write&& write)
    {
        if (m_capture > 0) {
            write(m_writer);
        } else if (m_next == Next::Target) {
            m_writer = {};
            write(m_writer);
            m_found = m_writer.take();
        }
        m_next = Next::Off;
    }

    template <class Write>
    void open(Write&& write, bool object)
    {
        if (m_capture > 0) {
            write(m_writer);
            ++m_capture;
        } else if (m_next == Next::Target) {
            m_writer = {};
            write(m_writer);
            m_capture = 1;
        } else if (object && (m_depth == 0 || m_next == Next::Inner)) {
            m_matched = m_depth + 1;
        }
        m_next = Next::Off;
        ++m_depth;
    }

    template <class Write>
    void close(Write&& write)
    {
        --m_depth;
        if (m_capture > 0) {
            write(m_writer);
            if (--m_capture == 0)
                m_found = m_writer.take();
            return;
        }
        m_matched = std::min(m_matched, m_depth);
    }

    const std::vector<std::string_view>& m_path;
    std::size_t m_depth = 0;
    std::size_t m_matched = 0; // open objects on the path
    Next m_next = Next::Off;
    std::size_t m_capture = 0; // open containers of the value being written
    JsonTextWriter m_writer;
    std::optional<std::string> m_found;
};

} // namespace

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
    MemberText picker(path);
    if (auto read = read_json_events(text, picker, max_depth); !read)
        return unexpected(std::move(read).error());
    return std::move(picker.found());
}

} // namespace vesper
