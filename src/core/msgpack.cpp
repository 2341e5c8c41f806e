#include "core/msgpack.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/text.h"

namespace vesper::mpack {

namespace {

constexpr std::uint64_t kMaxStr = std::numeric_limits<std::uint32_t>::max();

// Counts can claim no more elements than there are bytes left, so that a
// short body never makes the decoder reserve room for billions of values.
msgpack::unpack_limit limits_for(std::size_t size)
{
    return msgpack::unpack_limit(size, size / 2, size, size, size, kMaxDepth);
}

Expected<msgpack::object_handle, std::string> unpack(std::string_view bytes)
{
    try {
        std::size_t offset = 0;
        auto handle = msgpack::unpack(bytes.data(), bytes.size(), offset, nullptr, nullptr, limits_for(bytes.size()));
        // A body is one value: "<html>" would otherwise read as the number 60.
        if (offset != bytes.size())
            return unexpected(fmt::format("invalid MessagePack data: {} bytes after the value", bytes.size() - offset));
        return handle;
    } catch (const msgpack::depth_size_overflow&) {
        return unexpected(fmt::format("nesting deeper than {} levels", kMaxDepth));
    } catch (const msgpack::size_overflow&) {
        return unexpected(std::string("unexpected end of MessagePack data"));
    } catch (const msgpack::insufficient_bytes&) {
        return unexpected(std::string("unexpected end of MessagePack data"));
    } catch (const msgpack::parse_error&) {
        return unexpected(std::string("invalid MessagePack data"));
    } catch (const std::exception& e) {
        return unexpected(fmt::format("invalid MessagePack data: {}", e.what()));
    }
}

Expected<nlohmann::json, std::string> to_json(const msgpack::object& o)
{
    using json = nlohmann::json;
    switch (o.type) {
    case msgpack::type::NIL: return json(nullptr);
    case msgpack::type::BOOLEAN: return json(o.via.boolean);
    case msgpack::type::POSITIVE_INTEGER: return json(static_cast<std::uint64_t>(o.via.u64));
    case msgpack::type::NEGATIVE_INTEGER: return json(static_cast<std::int64_t>(o.via.i64));
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
        if (!std::isfinite(o.via.f64))
            return json(nullptr);
        return json(o.via.f64);
    case msgpack::type::STR: return json(lossy_utf8(std::string_view(o.via.str.ptr, o.via.str.size)));
    case msgpack::type::BIN: {
        json out = json::array();
        for (std::uint32_t i = 0; i < o.via.bin.size; ++i)
            out.push_back(static_cast<unsigned char>(o.via.bin.ptr[i]));
        return out;
    }
    case msgpack::type::ARRAY: {
        json out = json::array();
        for (std::uint32_t i = 0; i < o.via.array.size; ++i) {
            auto item = to_json(o.via.array.ptr[i]);
            if (!item)
                return item;
            out.push_back(std::move(*item));
        }
        return out;
    }
    case msgpack::type::MAP: {
        json out = json::object();
        for (std::uint32_t i = 0; i < o.via.map.size; ++i) {
            const auto& kv = o.via.map.ptr[i];
            if (kv.key.type != msgpack::type::STR)
                return unexpected(std::string("map key is not a string"));
            auto value = to_json(kv.val);
            if (!value)
                return value;
            out[lossy_utf8(std::string_view(kv.key.via.str.ptr, kv.key.via.str.size))] = std::move(*value);
        }
        return out;
    }
    case msgpack::type::EXT:
        return unexpected(fmt::format("unsupported MessagePack extension value (type {})", static_cast<int>(o.via.ext.type())));
    }
    return unexpected(std::string("invalid MessagePack data"));
}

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
    auto handle = unpack(bytes);
    if (!handle)
        return unexpected(std::move(handle).error());
    return to_json(handle->get());
}

Expected<msgpack::object_handle, std::string> decode_value(std::string_view bytes) { return unpack(bytes); }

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
