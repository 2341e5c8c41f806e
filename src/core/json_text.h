#pragma once
// JSON text written as the generic value prints it (members sorted by key,
// the last of repeated keys kept, no white space), straight from reading
// events: nothing of the value is built, and what is kept is the text.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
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
