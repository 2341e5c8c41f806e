#pragma once
// A JSON text read as a stream of events, for readers that keep only part of
// what they read. The nesting limit and the error texts are parse_json_doc's.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_doc.h"
#include "core/result.h"

namespace vesper {

// A sink takes null(), boolean(bool), integer(std::int64_t),
// unsigned_integer(std::uint64_t), floating(double, const std::string& text),
// string(std::string&), key(std::string&), start_object(), end_object(),
// start_array() and end_array(). It sees the whole text even after it has
// found what it needs, so that a later syntax error still counts.
template <class Sink>
class JsonEventReader {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    JsonEventReader(Sink& sink, std::size_t max_depth) : m_sink(sink), m_max_depth(max_depth) {}

    bool null() { return m_sink.null(), true; }
    bool boolean(bool v) { return m_sink.boolean(v), true; }
    bool number_integer(number_integer_t v) { return m_sink.integer(v), true; }
    bool number_unsigned(number_unsigned_t v) { return m_sink.unsigned_integer(v), true; }
    bool number_float(number_float_t v, const string_t& text) { return m_sink.floating(v, text), true; }
    bool string(string_t& v) { return m_sink.string(v), true; }
    bool binary(binary_t&) { return true; } // JSON text has none
    bool key(string_t& k) { return m_sink.key(k), true; }
    bool start_object(std::size_t) { return open() && (m_sink.start_object(), true); }
    bool end_object() { return --m_depth, m_sink.end_object(), true; }
    bool start_array(std::size_t) { return open() && (m_sink.start_array(), true); }
    bool end_array() { return --m_depth, m_sink.end_array(), true; }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex)
    {
        m_error = ex.what();
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    bool open()
    {
        if (m_depth + 1 > m_max_depth) {
            m_error = fmt::format("recursion limit exceeded (more than {} levels)", m_max_depth);
            return false;
        }
        ++m_depth;
        return true;
    }

    Sink& m_sink;
    std::size_t m_max_depth;
    std::size_t m_depth = 0;
    std::string m_error;
};

// Feeds one JSON value (white space around it allowed) to the sink.
template <class Sink>
Expected<void, std::string> read_json_events(std::string_view text, Sink& sink, std::size_t max_depth = kMaxJsonDepth)
{
    const std::size_t depth = max_depth == 0 ? kMaxJsonDepth : std::min(max_depth, kMaxJsonDepth);
    JsonEventReader<Sink> reader(sink, depth);
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true))
        return unexpected(reader.error().empty() ? std::string("invalid JSON") : reader.error());
    return {};
}

} // namespace vesper
