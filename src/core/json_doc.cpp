/*
 * Parses JSON text into a JsonDoc's tape and reads values back from it. JsonTapeBuilder is the
 * event handler that nlohmann's sax_parse drives: each event appends tagged 64-bit words to the
 * tape and string bytes to the byte buffer, and closing a container patches its start word with
 * the index of its end word. parse_json_doc runs the builder once, or for long texts twice (first
 * counting only, then writing into exactly reserved room). JsonView navigates by those indices:
 * after() skips one value and contents() bounds a container. PrettyWriter and describe_json_value
 * render views for output and reasons.
 */
#include "core/json_doc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "core/text.h"

namespace vesper {

namespace {

using json = nlohmann::json;

// A word: its tag in the top byte, a payload below. Numbers keep their bits
// in the next word; strings, keys and wide integers their offset into the
// bytes as payload and their length in the next word (a wide integer its
// value's bits in a third); a container's start word the index of its end
// word, the end word the count of its elements or members.
enum class Tag : std::uint8_t {
    Null,
    False,
    True,
    Integer,
    Unsigned,
    Float,
    WideInteger,
    String,
    Key,
    ArrayStart,
    ArrayEnd,
    ObjectStart,
    ObjectEnd,
};

// The top 8 bits hold the tag and leave 56 bits of payload; make_word ORs the payload in unmasked,
// so an offset or tape index must stay below 2^56 or it would spill into the tag.
constexpr int kTagShift = 56;
constexpr std::uint64_t kPayloadMask = (std::uint64_t{1} << kTagShift) - 1;

constexpr std::uint64_t make_word(Tag tag, std::uint64_t payload = 0)
{
    // make_word(Tag::String, 10) gives 0x070000000000000A, String being enumerator 7.
    return (static_cast<std::uint64_t>(tag) << kTagShift) | payload;
}
constexpr Tag tag_of(std::uint64_t word) { return static_cast<Tag>(word >> kTagShift); }
constexpr std::uint64_t payload_of(std::uint64_t word) { return word & kPayloadMask; }

// Texts up to this size are given a tape as long as their worst shape can
// need; longer ones are counted first, so the tape is never copied to grow.
constexpr std::size_t kReserveUnread = 4096;

// An integer literal that reached the float path: it overflowed 64 bits.
bool is_integer_text(const std::string& text)
{
    // A minus sign is allowed only first, and "-" alone or an empty text is not an integer:
    // "18446744073709551616" (2^64) passes, "1.5" and "1e3" fail on their '.' or 'e'.
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

} // namespace

// Writes the tape from the reader's events; counting only, it measures the
// words and bytes the text needs.
class JsonTapeBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // Writes into doc (none: counts), which it empties and gives room for
    // that many words and bytes.
    JsonTapeBuilder(JsonDoc* doc, std::size_t max_depth, std::size_t words = 0, std::size_t bytes = 0)
        : m_doc(doc), m_max_depth(max_depth)
    {
        // With no doc the builder only counts; word(), text_words() and close() each check m_doc,
        // so the same event code both measures and writes.
        if (!doc)
            return;
        // Clearing drops the default doc's single Null word, so the root value's first word lands
        // at index 0, where JsonView::root looks.
        doc->m_tape.clear();
        doc->m_tape.reserve(words);
        doc->m_bytes.reserve(bytes);
    }

    bool null() { return scalar(make_word(Tag::Null)); }
    bool boolean(bool v) { return scalar(make_word(v ? Tag::True : Tag::False)); }
    // The signed value is stored as its two's complement bits: -5 becomes 0xFFFFFFFFFFFFFFFB,
    // which integer() casts back to -5.
    bool number_integer(number_integer_t v) { return scalar(make_word(Tag::Integer), static_cast<std::uint64_t>(v)); }
    bool number_unsigned(number_unsigned_t v) { return scalar(make_word(Tag::Unsigned), v); }
    bool number_float(number_float_t v, const string_t& text)
    {
        // A real float keeps only its double bits; an all-digit literal keeps its text for
        // wide_integer() and its double in a third word for floating().
        if (!is_integer_text(text))
            return scalar(make_word(Tag::Float), std::bit_cast<std::uint64_t>(v));
        // Counted first because text_words() counts nothing: keys share it and are counted in
        // key().
        counted();
        text_words(Tag::WideInteger, text);
        word(std::bit_cast<std::uint64_t>(v));
        return true;
    }
    bool string(string_t& v)
    {
        counted();
        text_words(Tag::String, v);
        return true;
    }
    bool binary(binary_t&) { return true; } // JSON text has none
    bool key(string_t& k)
    {
        // Keys only occur inside objects, so a frame exists; the member is counted here, and the
        // value after it calls counted(), which counts only in arrays, so each member counts once.
        ++m_frames.back().count;
        text_words(Tag::Key, k);
        return true;
    }
    bool start_object(std::size_t) { return open(Tag::ObjectStart); }
    bool end_object() { return close(Tag::ObjectEnd); }
    bool start_array(std::size_t) { return open(Tag::ArrayStart); }
    bool end_array() { return close(Tag::ArrayEnd); }

    // Returning false stops sax_parse, which then returns false; the message is what
    // parse_json_doc reports.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex)
    {
        m_error = ex.what();
        return false;
    }

    const std::string& error() const { return m_error; }
    std::size_t words() const { return m_words; }
    std::size_t bytes() const { return m_bytes; }

private:
    // count is an array's elements or an object's keys, a repeated key counting each time.
    struct Frame {
        std::size_t start; // index of the start word
        bool array;
        std::uint64_t count = 0;
    };

    void word(std::uint64_t w)
    {
        ++m_words;
        if (m_doc)
            m_doc->m_tape.push_back(w);
    }

    void text_words(Tag tag, std::string_view text)
    {
        // The payload is the byte offset before appending, so texts lie back to back without
        // terminators: "ab" then "c" get offsets 0 and 2.
        word(make_word(tag, m_bytes));
        word(text.size());
        m_bytes += text.size();
        if (m_doc)
            m_doc->m_bytes.append(text);
    }

    // An element of an open array counts there.
    void counted()
    {
        if (!m_frames.empty() && m_frames.back().array)
            ++m_frames.back().count;
    }

    bool scalar(std::uint64_t first)
    {
        counted();
        word(first);
        return true;
    }

    // The second word holds raw bits with no tag; after() knows to skip it from the first word's
    // tag.
    bool scalar(std::uint64_t first, std::uint64_t bits)
    {
        scalar(first);
        word(bits);
        return true;
    }

    bool open(Tag tag)
    {
        // frames.size() is the current depth: with max_depth 2, "[[1]]" opens at sizes 0 and 1,
        // and a third "[" fails because 2 + 1 > 2.
        if (m_frames.size() + 1 > m_max_depth) {
            m_error = fmt::format("recursion limit exceeded (more than {} levels)", m_max_depth);
            return false;
        }
        // Counted before the push, so the new container counts as an element of its parent array,
        // not of itself.
        counted();
        m_frames.push_back({m_words, tag == Tag::ArrayStart});
        word(make_word(tag));
        return true;
    }

    bool close(Tag tag)
    {
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        // m_words is now the index the end word is about to take; it is ORed into the start word,
        // whose payload was 0. The counting pass has nothing to patch.
        if (m_doc)
            m_doc->m_tape[frame.start] |= m_words;
        word(make_word(tag, frame.count));
        return true;
    }

    JsonDoc* m_doc;
    std::size_t m_max_depth;
    std::vector<Frame> m_frames;
    std::size_t m_words = 0;
    std::size_t m_bytes = 0;
    std::string m_error;
};

JsonDoc::JsonDoc() : m_tape{make_word(Tag::Null)} {}

Expected<JsonDoc, std::string> parse_json_doc(std::string_view text, JsonParseOptions options)
{
    // 0 gives 128, 500 gives 128, 10 stays 10.
    const std::size_t depth = options.max_depth == 0 ? kMaxJsonDepth : std::min(options.max_depth, kMaxJsonDepth);
    auto read = [&](JsonTapeBuilder& builder) -> Expected<void, std::string> {
        // The final true makes the parse strict: anything but white space after the value is an
        // error.
        if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true))
            return unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
        return {};
    };
    // No value takes more words than its text has bytes, bar a lone
    // number's second word.
    std::size_t words = text.size() + 2;
    std::size_t bytes = text.size();
    // A text that fails fails in the counting pass, and the writing pass never runs.
    if (text.size() > kReserveUnread) {
        JsonTapeBuilder counter(nullptr, depth);
        if (auto counted = read(counter); !counted)
            return unexpected(std::move(counted).error());
        words = counter.words();
        bytes = counter.bytes();
    }
    JsonDoc doc;
    JsonTapeBuilder builder(&doc, depth, words, bytes);
    if (auto built = read(builder); !built)
        return unexpected(std::move(built).error());
    return doc;
}

std::string_view JsonView::text_at(const JsonDoc& doc, std::size_t at)
{
    // Valid for the first word of a String, Key or WideInteger: payload is the offset, the next
    // word the length.
    return std::string_view(doc.m_bytes).substr(payload_of(doc.m_tape[at]), doc.m_tape[at + 1]);
}

std::size_t JsonView::after(const JsonDoc& doc, std::size_t at)
{
    // For "[1,2]" the start word's payload is 5, so after(0) is 6; a key skips its two words and
    // then its value.
    const std::uint64_t w = doc.m_tape[at];
    switch (tag_of(w)) {
    case Tag::Null:
    case Tag::False:
    case Tag::True: return at + 1;
    case Tag::WideInteger: return at + 3;
    case Tag::ArrayStart:
    case Tag::ObjectStart: return payload_of(w) + 1;
    case Tag::Key: return after(doc, at + 2);
    // Integer, Unsigned, Float and String: the first word plus one.
    default: return at + 2;
    }
}

JsonKind JsonView::kind() const
{
    // A view always sits on a value's first word, never on a key or an end word, so only
    // ObjectStart reaches the default.
    switch (tag_of(word(m_at))) {
    case Tag::Null: return JsonKind::Null;
    case Tag::False:
    case Tag::True: return JsonKind::Boolean;
    case Tag::Integer: return JsonKind::Integer;
    case Tag::Unsigned: return JsonKind::Unsigned;
    case Tag::Float:
    case Tag::WideInteger: return JsonKind::Float;
    case Tag::String: return JsonKind::String;
    case Tag::ArrayStart: return JsonKind::Array;
    default: return JsonKind::Object;
    }
}

bool JsonView::boolean() const { return tag_of(word(m_at)) == Tag::True; }
std::int64_t JsonView::integer() const { return static_cast<std::int64_t>(word(m_at + 1)); }
std::uint64_t JsonView::unsigned_integer() const { return word(m_at + 1); }

double JsonView::floating() const
{
    // A WideInteger's double sits behind its offset and length words, one further than a Float's.
    return std::bit_cast<double>(word(m_at + (tag_of(word(m_at)) == Tag::WideInteger ? 2 : 1)));
}

std::string_view JsonView::string() const { return text_at(*m_doc, m_at); }

std::optional<std::string_view> JsonView::wide_integer() const
{
    if (tag_of(word(m_at)) != Tag::WideInteger)
        return std::nullopt;
    return text_at(*m_doc, m_at);
}

std::size_t JsonView::size() const
{
    const std::uint64_t w = word(m_at);
    if (tag_of(w) != Tag::ArrayStart && tag_of(w) != Tag::ObjectStart)
        return 0;
    // The start word's payload leads to the end word, whose payload is the count: for "[1,2]" word
    // 0 points to word 5, which holds 2.
    return payload_of(word(payload_of(w)));
}

std::pair<std::size_t, std::size_t> JsonView::contents(bool array) const
{
    const std::uint64_t w = word(m_at);
    if (tag_of(w) != (array ? Tag::ArrayStart : Tag::ObjectStart))
        return {0, 0};
    // Iteration runs from the word after the start to the end word's index; a mismatched kind
    // gives {0, 0}, an empty range.
    return {m_at + 1, payload_of(w)};
}

JsonView::Elements JsonView::elements() const
{
    const auto [begin, end] = contents(true);
    return {*m_doc, begin, end};
}

JsonView::Members JsonView::members() const
{
    const auto [begin, end] = contents(false);
    return {*m_doc, begin, end};
}

JsonMember JsonView::item_at(const JsonDoc& doc, std::size_t at, const JsonMember*)
{
    // A key takes two words, so its value starts at at + 2.
    return {text_at(doc, at), JsonView(doc, at + 2)};
}

std::vector<JsonMember> JsonView::sorted_members() const
{
    std::vector<JsonMember> out;
    for (const auto& member : members())
        out.push_back(member);
    // Of a repeated key, the last stays last; sorted in place.
    std::sort(out.begin(), out.end(), [](const JsonMember& a, const JsonMember& b) {
        // std::sort is not stable, so equal keys are ordered by the value's tape position, which
        // follows text order.
        return a.key < b.key || (a.key == b.key && a.value.m_at < b.value.m_at);
    });
    // An entry is kept only when the next key differs: keys b@1, a@5, b@9 sort to a@5, b@1, b@9
    // and keep a@5, b@9.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (i + 1 == out.size() || out[i + 1].key != out[i].key)
            out[kept++] = out[i];
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
    return out;
}

std::optional<JsonView> JsonView::find(std::string_view key) const
{
    std::optional<JsonView> found;
    // No early exit: scanning to the end is what makes the last duplicate win, so each call is
    // linear in the member count.
    for (const auto& member : members())
        if (member.key == key)
            found = member.value;
    return found;
}

std::optional<JsonView> JsonView::element(std::size_t index) const
{
    // A nested container is passed in one step via its end index; an index past the end gives
    // nullopt.
    for (const JsonView e : elements())
        if (index-- == 0)
            return e;
    return std::nullopt;
}

json JsonView::shallow() const
{
    switch (kind()) {
    case JsonKind::Null: return json(nullptr);
    case JsonKind::Boolean: return json(boolean());
    case JsonKind::Integer: return json(integer());
    case JsonKind::Unsigned: return json(unsigned_integer());
    // A wide integer becomes its double here, its digits lost.
    case JsonKind::Float: return json(floating());
    case JsonKind::String: return json(std::string(string()));
    case JsonKind::Array: return json::array();
    case JsonKind::Object: return json::object();
    }
    return json();
}

json JsonView::to_json() const
{
    json out = shallow();
    if (is_array())
        for (const JsonView e : elements())
            out.push_back(e.to_json());
    else if (is_object())
        for (const auto& member : members())
            out[std::string(member.key)] = member.value.to_json();
    return out;
}

namespace {

// Writes a value as json::dump(2) does, giving up once past the limit.
class PrettyWriter {
public:
    explicit PrettyWriter(std::size_t max_bytes) : m_max(max_bytes) {}

    bool write(const JsonView& v, std::size_t indent)
    {
        // The size is checked only on entering a value, so output may pass m_max by the rest of
        // one value; take() checks again, so an overshoot never reaches the caller.
        if (m_out.size() > m_max)
            return false;
        switch (v.kind()) {
        case JsonKind::String: append_json_string(m_out, v.string()); return true;
        case JsonKind::Integer: m_out += std::to_string(v.integer()); return true;
        case JsonKind::Unsigned: m_out += std::to_string(v.unsigned_integer()); return true;
        case JsonKind::Array: {
            if (v.empty()) {
                m_out += "[]";
                return true;
            }
            // "[1,2]" at indent 0 becomes "[\n  1,\n  2\n]".
            m_out += "[\n";
            bool first = true;
            for (const JsonView e : v.elements()) {
                if (!first)
                    m_out += ",\n";
                first = false;
                m_out.append(indent + 2, ' ');
                if (!write(e, indent + 2))
                    return false;
            }
            close(indent, ']');
            return true;
        }
        case JsonKind::Object: {
            if (v.empty()) {
                m_out += "{}";
                return true;
            }
            m_out += "{\n";
            bool first = true;
            // sorted_members gives the order and duplicate handling that to_json().dump(2) would
            // have.
            for (const auto& member : v.sorted_members()) {
                if (!first)
                    m_out += ",\n";
                first = false;
                m_out.append(indent + 2, ' ');
                append_json_string(m_out, member.key);
                m_out += ": ";
                if (!write(member.value, indent + 2))
                    return false;
            }
            close(indent, '}');
            return true;
        }
        // Null, Boolean and Float use the generic value's own text; a wide integer prints as its
        // double.
        default: m_out += v.shallow().dump(); return true;
        }
    }

    std::optional<std::string> take()
    {
        // Exactly max_bytes is allowed; one byte more gives none.
        if (m_out.size() > m_max)
            return std::nullopt;
        return std::move(m_out);
    }

private:
    void close(std::size_t indent, char bracket)
    {
        m_out += '\n';
        m_out.append(indent, ' ');
        m_out += bracket;
    }

    std::size_t m_max;
    std::string m_out;
};

} // namespace

std::optional<std::string> pretty_json_text(const JsonView& value, std::size_t max_bytes)
{
    PrettyWriter writer(max_bytes);
    if (!writer.write(value, 0))
        return std::nullopt;
    return writer.take();
}

std::string describe_json_value(const json& value)
{
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    // A non-negative literal is Unsigned, so both integer kinds share one wording.
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: {
        // Only TOML gives infinities and NaN; named as TOML writes them.
        const double v = value.get<double>();
        if (std::isnan(v))
            return "floating point `nan`";
        if (std::isinf(v))
            return v < 0 ? "floating point `-inf`" : "floating point `inf`";
        return fmt::format("floating point `{}`", value.dump());
    }
    // Compact, non-ASCII kept as is, and invalid UTF-8 replaced by U+FFFD instead of throwing; the
    // text includes quotes and escapes.
    case json::value_t::string: return fmt::format("string {}", value.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: return "value";
    }
    return "value";
}

// Through shallow(), so a container reads "sequence" or "map" with nothing of its contents.
std::string describe_json_value(const JsonView& value) { return describe_json_value(value.shallow()); }

} // namespace vesper
