#pragma once
// JSON text written as the generic value prints it (members sorted by key,
// the last of repeated keys kept, no white space), straight from reading
// events: nothing of the value is built, and what is kept is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_doc.h"
#include "core/result.h"

namespace vesper {

class JsonTextWriter {
public:
    void null();
    void boolean(bool v);
    void integer(std::int64_t v);
    void unsigned_integer(std::uint64_t v);
    void floating(double v, const std::string& text = {});
    void string(std::string_view v);
    void key(std::string_view k);
    void start_object();
    void end_object();
    void start_array();
    void end_array();

    // The text of the one value written.
    std::string take() { return std::move(m_out); }
    void reserve(std::size_t size) { m_out.reserve(size); }

private:
    // A member of an open object: its key in m_keys, its text ("key":value)
    // in m_out.
    struct Member {
        std::size_t key;
        std::size_t key_size;
        std::size_t text;
        std::size_t text_end;
    };
    struct Frame {
        bool object;
        std::size_t start;   // of the container's text in m_out
        std::size_t members; // first of its members in m_members
        std::size_t keys;    // first of its keys in m_keys
        std::size_t count = 0;
    };

    void before_value();
    std::string_view key_of(const Member& m) const { return std::string_view(m_keys).substr(m.key, m.key_size); }

    std::string m_out;
    std::vector<Frame> m_frames;
    // Shared by the open objects, innermost last; a deque so that many
    // members never cost a copy of all of them.
    std::deque<Member> m_members;
    std::string m_keys;
};

// A sink of reading events that follows object members by key from the
// root and writes the value at the end of the path with a writer of
// JsonTextWriter's calls (a copy of `blank`), afresh at each occurrence, so
// that the last one counts.
template <class Writer>
class BasicJsonMemberText {
public:
    explicit BasicJsonMemberText(const std::vector<std::string_view>& path, Writer blank = {})
        : m_path(path), m_blank(std::move(blank)), m_writer(m_blank)
    {
    }

    void null() { scalar([](Writer& w) { w.null(); }); }
    void boolean(bool v) { scalar([v](Writer& w) { w.boolean(v); }); }
    void integer(std::int64_t v) { scalar([v](Writer& w) { w.integer(v); }); }
    void unsigned_integer(std::uint64_t v) { scalar([v](Writer& w) { w.unsigned_integer(v); }); }
    void floating(double v, const std::string& = {}) { scalar([v](Writer& w) { w.floating(v); }); }
    void string(std::string_view v) { scalar([&v](Writer& w) { w.string(v); }); }
    void key(std::string_view k)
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
    void start_object() { open([](Writer& w) { w.start_object(); }, true); }
    void end_object() { close([](Writer& w) { w.end_object(); }); }
    void start_array() { open([](Writer& w) { w.start_array(); }, false); }
    void end_array() { close([](Writer& w) { w.end_array(); }); }

    std::optional<std::string>& found() { return m_found; }

private:
    enum class Next { Off, Inner, Target };

    template <class Write>
    void scalar(Write&& write)
    {
        if (m_capture > 0) {
            write(m_writer);
        } else if (m_next == Next::Target) {
            m_writer = m_blank;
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
            m_writer = m_blank;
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
    Writer m_blank;
    Writer m_writer;
    std::optional<std::string> m_found;
};

using JsonMemberText = BasicJsonMemberText<JsonTextWriter>;

// The text of one JSON value as the generic value prints it; the errors and
// the nesting limit are parse_json_doc's.
Expected<std::string, std::string> sorted_json_text(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The text (as sorted_json_text writes it) of the value found by following
// object members by key from the root, the last of repeated keys counting;
// nullopt when a key is missing or a value on the way is not an object.
Expected<std::optional<std::string>, std::string> json_member_text(std::string_view text,
                                                                   const std::vector<std::string_view>& path,
                                                                   std::size_t max_depth = kMaxJsonDepth);

} // namespace vesper
