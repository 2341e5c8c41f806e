#include "core/msgpack.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/text.h"

namespace vesper::mpack {

namespace {

using json = nlohmann::json;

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

Expected<void, std::string> check_shape(std::string_view bytes)
{
    ShapeCheck check;
    std::size_t offset = 0;
    bool whole = false;
    try {
        whole = msgpack::parse(bytes.data(), bytes.size(), offset, check);
    } catch (const std::exception& e) {
        return unexpected(fmt::format("invalid MessagePack data: {}", e.what()));
    }
    if (!whole)
        return unexpected(check.error().empty() ? std::string("invalid MessagePack data") : check.error());
    // A body is one value: "<html>" would otherwise read as the number 60.
    if (offset != bytes.size())
        return unexpected(fmt::format("invalid MessagePack data: {} bytes after the value", bytes.size() - offset));
    return {};
}

// Builds the JSON value straight from the bytes (already checked whole).
class JsonBuilder : public msgpack::null_visitor {
public:
    bool visit_nil() { return put(json(nullptr)); }
    bool visit_boolean(bool v) { return put(json(v)); }
    bool visit_positive_integer(std::uint64_t v) { return put(json(v)); }
    bool visit_negative_integer(std::int64_t v) { return put(json(v)); }
    bool visit_float32(float v) { return visit_float64(v); }
    bool visit_float64(double v) { return put(std::isfinite(v) ? json(v) : json(nullptr)); }
    bool visit_str(const char* v, std::uint32_t size)
    {
        auto text = lossy_utf8(std::string_view(v, size));
        if (!m_frames.empty() && m_frames.back().in_key) {
            m_frames.back().key = std::move(text);
            return true;
        }
        return put(json(std::move(text)));
    }
    bool visit_bin(const char* v, std::uint32_t size)
    {
        json out = json::array();
        out.get_ref<json::array_t&>().reserve(size);
        for (std::uint32_t i = 0; i < size; ++i)
            out.push_back(static_cast<unsigned char>(v[i]));
        return put(std::move(out));
    }
    bool visit_ext(const char* v, std::uint32_t)
    {
        if (!m_frames.empty() && m_frames.back().in_key)
            return fail("map key is not a string");
        return fail(fmt::format("unsupported MessagePack extension value (type {})",
                                static_cast<int>(static_cast<std::int8_t>(v[0]))));
    }
    bool start_array(std::uint32_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool start_map(std::uint32_t) { return open(json::object()); }
    bool start_map_key()
    {
        m_frames.back().in_key = true;
        return true;
    }
    bool end_map_key()
    {
        m_frames.back().in_key = false;
        return true;
    }
    bool end_map() { return close(); }

    json& value() { return m_root; }
    const std::string& error() const { return m_error; }

private:
    struct Frame {
        json* value;
        bool in_key = false;
        std::string key;
    };

    bool fail(std::string reason)
    {
        m_error = std::move(reason);
        return false;
    }

    json* insert(json v)
    {
        if (m_frames.empty()) {
            m_root = std::move(v);
            return &m_root;
        }
        auto& frame = m_frames.back();
        if (frame.in_key)
            return nullptr;
        if (frame.value->is_array()) {
            frame.value->push_back(std::move(v));
            return &frame.value->back();
        }
        // The last of repeated keys wins.
        auto& slot = (*frame.value)[std::move(frame.key)];
        frame.key.clear();
        slot = std::move(v);
        return &slot;
    }

    bool put(json v)
    {
        if (!insert(std::move(v)))
            return fail("map key is not a string");
        return true;
    }

    bool open(json v)
    {
        json* slot = insert(std::move(v));
        if (!slot)
            return fail("map key is not a string");
        m_frames.push_back({slot});
        return true;
    }

    bool close()
    {
        m_frames.pop_back();
        return true;
    }

    json m_root;
    std::vector<Frame> m_frames;
    std::string m_error;
};

} // namespace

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
        if (const auto* text = std::get_if<std::string>(&entry.value)) {
            if (!pack_text(*text))
                return unexpected(fmt::format("string too long for MessagePack ({} bytes)", text->size()));
        } else {
            packer.pack_uint64(std::get<std::uint64_t>(entry.value));
        }
    }
    return std::string(buffer.data(), buffer.size());
}

Expected<nlohmann::json, std::string> decode_json(std::string_view bytes)
{
    if (auto shape = check_shape(bytes); !shape)
        return unexpected(std::move(shape).error());
    JsonBuilder builder;
    try {
        if (!msgpack::parse(bytes.data(), bytes.size(), builder))
            return unexpected(builder.error().empty() ? std::string("invalid MessagePack data") : builder.error());
    } catch (const std::exception& e) {
        return unexpected(fmt::format("invalid MessagePack data: {}", e.what()));
    }
    return std::move(builder.value());
}

Expected<msgpack::object_handle, std::string> decode_value(std::string_view bytes)
{
    if (auto shape = check_shape(bytes); !shape)
        return unexpected(std::move(shape).error());
    try {
        std::size_t offset = 0;
        return msgpack::unpack(bytes.data(), bytes.size(), offset);
    } catch (const std::exception& e) {
        return unexpected(fmt::format("invalid MessagePack data: {}", e.what()));
    }
}

const msgpack::object* find_entry(const msgpack::object& map, std::string_view name)
{
    if (map.type != msgpack::type::MAP)
        return nullptr;
    for (std::uint32_t i = 0; i < map.via.map.size; ++i) {
        const auto& kv = map.via.map.ptr[i];
        if (kv.key.type != msgpack::type::STR)
            continue;
        std::string_view key(kv.key.via.str.ptr, kv.key.via.str.size);
        if (key == name && is_valid_utf8(key))
            return &kv.val;
    }
    return nullptr;
}

} // namespace vesper::mpack
