/*
 * Reads and writes MessagePack. check_shape walks the bytes once with ShapeCheck to prove that one
 * whole value of bounded depth fills them, and each decoder here runs it before its own pass.
 * find_entry then runs EntryFinder, which tracks depth and how many open maps match the path, to
 * keep one value; decode_json_text and decode_json_member_text pass the bytes to read_json_events
 * with a JsonTextWriter or JsonMemberText sink. encode_map packs a small map of string keys to
 * strings or unsigned integers.
 */
#include "core/msgpack.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/json_text.h"
#include "core/msgpack_events.h"
#include "core/text.h"

namespace vesper::mpack {

namespace {

// Largest length a str 32 header can state; longer text cannot be packed.
constexpr std::uint64_t kMaxStr = std::numeric_limits<std::uint32_t>::max();

// A first pass over the bytes that builds nothing: the value must be whole,
// nest at most kMaxDepth levels and fill the body. Only then are the counts
// in its headers true, so that the decoders' memory follows the bytes that
// are there rather than the counts they claim.
class ShapeCheck : public msgpack::null_visitor {
public:
    bool start_array(std::uint32_t) { return open(); }
    bool end_array() { return close(); }
    bool start_map(std::uint32_t) { return open(); }
    bool end_map() { return close(); }
    void parse_error(std::size_t, std::size_t) { m_error = "invalid MessagePack data"; }
    void insufficient_bytes(std::size_t, std::size_t) { m_error = "unexpected end of MessagePack data"; }

    const std::string& error() const { return m_error; }

private:
    // The test comes before the increment, so kMaxDepth nested containers pass and the next fails:
    // with 1024, the 1025th sets the error and returning false stops the parse.
    bool open()
    {
        if (m_depth >= kMaxDepth) {
            m_error = fmt::format("nesting deeper than {} levels", kMaxDepth);
            return false;
        }
        ++m_depth;
        return true;
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    std::size_t m_depth = 0;
    std::string m_error;
};

} // namespace

Expected<void, std::string> check_shape(std::string_view bytes)
{
    ShapeCheck check;
    // offset comes back as the end of the value, which the trailing-bytes test below compares with
    // the size.
    std::size_t offset = 0;
    bool whole = false;
    try {
        whole = msgpack::parse(bytes.data(), bytes.size(), offset, check);
    } catch (const std::exception& e) {
        return unexpected(fmt::format("invalid MessagePack data: {}", e.what()));
    }
    // When the parse fails without a message from the visitor, the generic text is used.
    if (!whole)
        return unexpected(check.error().empty() ? std::string("invalid MessagePack data") : check.error());
    // A body is one value: "<html>" would otherwise read as the number 60.
    if (offset != bytes.size())
        return unexpected(fmt::format("invalid MessagePack data: {} bytes after the value", bytes.size() - offset));
    return {};
}

namespace {

// Follows map entries by key (the first entry whose key is a valid UTF-8
// string equal to the name) and keeps the value at the end; builds nothing.
class EntryFinder : public msgpack::null_visitor {
public:
    // One flag per path level, indexed by m_matched from 1 to path.size(); index 0 is never used.
    explicit EntryFinder(const std::vector<std::string_view>& path) : m_path(path), m_taken(path.size() + 1, false) {}

    bool visit_nil() { return scalar({msgpack::type::NIL}); }
    bool visit_boolean(bool v) { return scalar({msgpack::type::BOOLEAN, v}); }
    bool visit_positive_integer(std::uint64_t v) { return scalar({msgpack::type::POSITIVE_INTEGER, false, v}); }
    bool visit_negative_integer(std::int64_t v) { return scalar({msgpack::type::NEGATIVE_INTEGER, false, 0, v}); }
    bool visit_float32(float v) { return scalar({msgpack::type::FLOAT32, false, 0, 0, v}); }
    bool visit_float64(double v) { return scalar({msgpack::type::FLOAT64, false, 0, 0, v}); }
    bool visit_str(const char* v, std::uint32_t size)
    {
        std::string_view text(v, size);
        if (m_role == Role::Key) {
            m_role = Role::Other;
            std::size_t level = m_matched;
            // Only the first matching key at a level counts: with path {"a"} and the map
            // {"a":1,"a":2}, the first "a" sets m_taken[1] and Target, 1 is kept, and the second
            // "a" finds the flag set.
            if (!m_taken[level] && text == m_path[level - 1] && is_valid_utf8(text)) {
                m_taken[level] = true;
                m_next = level == m_path.size() ? Next::Target : Next::Inner;
            }
            return true;
        }
        return scalar({msgpack::type::STR, false, 0, 0, 0, std::string(text)});
    }
    bool visit_bin(const char*, std::uint32_t) { return scalar({msgpack::type::BIN}); }
    bool visit_ext(const char*, std::uint32_t) { return scalar({msgpack::type::EXT}); }
    bool start_array(std::uint32_t) { return open(msgpack::type::ARRAY); }
    bool end_array() { return close(); }
    bool start_map(std::uint32_t) { return open(msgpack::type::MAP); }
    // Keys are compared only in the innermost map on the path; each new key there clears m_next so
    // an earlier entry's match cannot reach this entry's value.
    bool start_map_key()
    {
        const bool on_path = m_matched > 0 && m_depth == m_matched;
        m_role = on_path ? Role::Key : Role::Other;
        if (on_path)
            m_next = Next::Off;
        return true;
    }
    bool start_map_value()
    {
        m_role = m_matched > 0 && m_depth == m_matched && m_next != Next::Off ? Role::Value : Role::Other;
        return true;
    }
    bool end_map() { return close(); }

    std::optional<Entry>& found() { return m_found; }

private:
    enum class Role { Root, Key, Value, Other };
    enum class Next { Off, Inner, Target };

    // Any value read in the Value role ends the pending match, kept or not; strings were already
    // copied out of the parse buffer into the Entry.
    bool scalar(Entry entry)
    {
        if (m_role == Role::Value && m_next == Next::Target)
            m_found = std::move(entry);
        if (m_role == Role::Value)
            m_next = Next::Off;
        m_role = Role::Other;
        return true;
    }

    // The root map starts level 1 of the path, a target container is recorded by type only, and a
    // map under an Inner key extends the match one level. An array where a map was needed matches
    // nothing, and with an empty path nothing is ever matched, so the result stays nullopt.
    bool open(msgpack::type::object_type type)
    {
        const bool map = type == msgpack::type::MAP;
        if (m_role == Role::Root && map && !m_path.empty())
            m_matched = 1;
        else if (m_role == Role::Value && m_next == Next::Target)
            m_found = Entry{type};
        else if (m_role == Role::Value && m_next == Next::Inner && map)
            m_matched = m_depth + 1;
        if (m_role == Role::Value)
            m_next = Next::Off;
        m_role = Role::Other;
        ++m_depth;
        return true;
    }

    // A container deeper than the matched map leaves m_matched unchanged on close; closing the
    // matched map itself lowers it to the parent's depth, so keys there are no longer compared at
    // the old level.
    bool close()
    {
        --m_depth;
        m_matched = std::min(m_matched, m_depth);
        return true;
    }

    const std::vector<std::string_view>& m_path;
    std::vector<bool> m_taken; // per level of the path: its first entry seen
    std::size_t m_depth = 0;
    std::size_t m_matched = 0; // open maps on the path
    Role m_role = Role::Root;
    Next m_next = Next::Off;
    std::optional<Entry> m_found;
};

} // namespace

// The limit of 15 keeps the header a one-byte fixmap. pack_str picks the shortest str header for
// each length and pack_uint64 the shortest unsigned form, e.g. 5 packs as one byte. An early error
// return drops the partly filled buffer.
Expected<std::string, std::string> encode_map(const std::vector<MapEntry>& entries)
{
    if (entries.size() > 15)
        return unexpected(std::string("too many map entries for a fixmap"));
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    auto pack_text = [&](const std::string& text) -> bool {
        if (text.size() > kMaxStr)
            return false;
        packer.pack_str(static_cast<std::uint32_t>(text.size()));
        packer.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
        return true;
    };
    packer.pack_map(static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) {
        if (!pack_text(entry.key))
            return unexpected(fmt::format("string too long for MessagePack ({} bytes)", entry.key.size()));
        // Anything that is not a string is the uint64 alternative of the two-member variant.
        if (const auto* text = std::get_if<std::string>(&entry.value)) {
            if (!pack_text(*text))
                return unexpected(fmt::format("string too long for MessagePack ({} bytes)", text->size()));
        } else {
            packer.pack_uint64(std::get<std::uint64_t>(entry.value));
        }
    }
    return std::string(buffer.data(), buffer.size());
}

Expected<std::string, std::string> decode_json_text(std::string_view bytes)
{
    JsonTextWriter writer;
    if (auto written = read_json_events(bytes, writer); !written)
        return unexpected(std::move(written).error());
    return writer.take();
}

// picker keeps a reference to path, which lives for the whole call; found stays nullopt when the
// path is not reached.
Expected<std::optional<std::string>, std::string> decode_json_member_text(std::string_view bytes,
                                                                          const std::vector<std::string_view>& path)
{
    JsonMemberText picker(path);
    if (auto written = read_json_events(bytes, picker); !written)
        return unexpected(std::move(written).error());
    return std::move(picker.found());
}

// check_shape runs first so the finder meets only a whole, bounded value; this parse still checks
// its own result and exceptions.
Expected<std::optional<Entry>, std::string> find_entry(std::string_view bytes, const std::vector<std::string_view>& path)
{
    if (auto shape = check_shape(bytes); !shape)
        return unexpected(std::move(shape).error());
    EntryFinder finder(path);
    try {
        if (!msgpack::parse(bytes.data(), bytes.size(), finder))
            return unexpected(std::string("invalid MessagePack data"));
    } catch (const std::exception& e) {
        return unexpected(fmt::format("invalid MessagePack data: {}", e.what()));
    }
    return std::move(finder.found());
}

} // namespace vesper::mpack
