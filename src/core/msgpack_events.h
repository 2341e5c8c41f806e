#pragma once
// MessagePack bytes read as the events of a JSON text (json_events.h), as
// decode_json_text maps the values, for readers that keep only what they
// need of a reply.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <msgpack.hpp>

#include "core/msgpack.h"
#include "core/result.h"
#include "core/text.h"

namespace vesper::mpack {

// The bytes hold one whole value, nesting at most kMaxDepth levels, and
// nothing after it; builds nothing.
Expected<void, std::string> check_shape(std::string_view bytes);

namespace detail {

// Hands the value's events to the sink (the bytes are checked whole).
template <class Sink>
class EventVisitor : public msgpack::null_visitor {
public:
    explicit EventVisitor(Sink& sink) : m_writer(sink) {}

    bool visit_nil() { return value([](Sink& w) { w.null(); }); }
    bool visit_boolean(bool v) { return value([v](Sink& w) { w.boolean(v); }); }
    bool visit_positive_integer(std::uint64_t v) { return value([v](Sink& w) { w.unsigned_integer(v); }); }
    bool visit_negative_integer(std::int64_t v) { return value([v](Sink& w) { w.integer(v); }); }
    bool visit_float32(float v) { return visit_float64(v); }
    bool visit_float64(double v)
    {
        return value([v](Sink& w) { std::isfinite(v) ? w.floating(v) : w.null(); });
    }
    bool visit_str(const char* v, std::uint32_t size)
    {
        auto text = lossy_utf8(std::string_view(v, size));
        if (in_key()) {
            m_writer.key(text);
            return true;
        }
        m_writer.string(text);
        return true;
    }
    bool visit_bin(const char* v, std::uint32_t size)
    {
        return value([&](Sink& w) {
            w.start_array();
            for (std::uint32_t i = 0; i < size; ++i)
                w.unsigned_integer(static_cast<unsigned char>(v[i]));
            w.end_array();
        });
    }
    bool visit_ext(const char* v, std::uint32_t)
    {
        if (in_key())
            return fail("map key is not a string");
        return fail(fmt::format("unsupported MessagePack extension value (type {})",
                                static_cast<int>(static_cast<std::int8_t>(v[0]))));
    }
    bool start_array(std::uint32_t) { return open([](Sink& w) { w.start_array(); }); }
    bool end_array() { return close([](Sink& w) { w.end_array(); }); }
    bool start_map(std::uint32_t) { return open([](Sink& w) { w.start_object(); }); }
    bool start_map_key()
    {
        m_in_key.back() = true;
        return true;
    }
    bool end_map_key()
    {
        m_in_key.back() = false;
        return true;
    }
    bool end_map() { return close([](Sink& w) { w.end_object(); }); }

    const std::string& error() const { return m_error; }

private:
    bool in_key() const { return !m_in_key.empty() && m_in_key.back(); }

    bool fail(std::string reason)
    {
        m_error = std::move(reason);
        return false;
    }

    template <class Write>
    bool value(Write&& write)
    {
        if (in_key())
            return fail("map key is not a string");
        write(m_writer);
        return true;
    }

    template <class Write>
    bool open(Write&& write)
    {
        if (!value(write))
            return false;
        m_in_key.push_back(false);
        return true;
    }

    template <class Write>
    bool close(Write&& write)
    {
        m_in_key.pop_back();
        write(m_writer);
        return true;
    }

    Sink& m_writer;
    std::vector<bool> m_in_key; // per open container: a map reading a key
    std::string m_error;
};

} // namespace detail

// Feeds the value's events to a sink of json_events.h (floating() is called
// with the value alone); the errors are decode_json_text's.
template <class Sink>
Expected<void, std::string> read_json_events(std::string_view bytes, Sink& sink)
{
    if (auto shape = check_shape(bytes); !shape)
        return unexpected(std::move(shape).error());
    detail::EventVisitor<Sink> visitor(sink);
    try {
        if (!msgpack::parse(bytes.data(), bytes.size(), visitor))
            return unexpected(visitor.error().empty() ? std::string("invalid MessagePack data") : visitor.error());
    } catch (const std::exception& e) {
        return unexpected(fmt::format("invalid MessagePack data: {}", e.what()));
    }
    return {};
}

} // namespace vesper::mpack
