/*
 * Turns JSON into a FaceMetadata and back. A parsed document goes through face_metadata_from_json,
 * which reads either an object keyed by field name or an array in field order. A file's raw text
 * instead streams through RecordReader, which keeps only top-level values, so both paths end in
 * from_values and share its checks. from_fields and from_elements fill the four text fields
 * through text_slot, then the optional timestamp. write_record emits the fields in kFields order,
 * compact or indented, and kFields, text_slot and write_record's texts array must list the fields
 * in the same order.
 */
#include "modules/cache/face_metadata.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "core/args.h"
#include "core/json_events.h"
#include "core/text.h"

namespace vesper {

namespace {

using nlohmann::json;

// Field names in record order; they are used for object keys, array positions, error messages and
// written output. The first kTextFields entries are the strings, and the last is the timestamp.
constexpr std::array<const char*, 5> kFields = {"plan_id", "author_name", "face_code", "image_url", "timestamp"};
constexpr std::size_t kTextFields = 4;
constexpr const char* kRecordName = "struct FaceMetadata";
constexpr const char* kArrayExpectation = "struct FaceMetadata with 5 elements";

// Any value that is not a string, including null, is a type error naming what was expected.
Expected<std::string, std::string> read_text(const json& v)
{
    if (!v.is_string())
        return unexpected(invalid_type_reason(v, "a string"));
    return v.get<std::string>();
}

// Accepts any non-negative integer: unsigned values directly, and signed ones only when n >= 0, so
// -1 gives "invalid value: integer `-1`, expected u64". Floats, strings and other kinds are type
// errors.
Expected<std::uint64_t, std::string> read_u64(const json& v)
{
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= 0)
            return static_cast<std::uint64_t>(n);
        return unexpected(fmt::format("invalid value: integer `{}`, expected u64", n));
    }
    return unexpected(invalid_type_reason(v, "u64"));
}

// Maps positions 0 to 3 to the text members; the default branch covers 3, and callers only pass i
// < kTextFields.
std::string* text_slot(FaceMetadata& record, std::size_t index)
{
    switch (index) {
    case 0: return &record.plan_id;
    case 1: return &record.author_name;
    case 2: return &record.face_code;
    default: return &record.image_url;
    }
}

// A record's field values (null where missing) and the first field given
// twice, read from an object.
Expected<FaceMetadata, std::string> from_fields(const std::array<const json*, kFields.size()>& values,
                                                const std::string& duplicate)
{
    // A duplicate is reported before any missing or mistyped field.
    if (!duplicate.empty())
        return unexpected(fmt::format("duplicate field `{}`", duplicate));
    FaceMetadata record;
    for (std::size_t i = 0; i < kTextFields; ++i) {
        // Each text field is required, and the first missing one in kFields order is named: a
        // record lacking both face_code and image_url reports face_code.
        if (!values[i])
            return unexpected(fmt::format("missing field `{}`", kFields[i]));
        auto text = read_text(*values[i]);
        if (!text)
            return unexpected(std::move(text).error());
        *text_slot(record, i) = std::move(*text);
    }
    // A missing timestamp leaves it 0; a present one must be a u64, so an explicit null is an
    // error.
    if (values[4]) {
        auto timestamp = read_u64(*values[4]);
        if (!timestamp)
            return unexpected(std::move(timestamp).error());
        record.timestamp = *timestamp;
    }
    return record;
}

// The same from an array of `size` values, the first of them given.
Expected<FaceMetadata, std::string> from_elements(std::size_t size, const std::array<const json*, kFields.size()>& values)
{
    // Only four or five elements are accepted, and the full length is checked, not just the stored
    // part: 3 or 6 elements give "invalid length 3, expected struct FaceMetadata with 5 elements"
    // (or 6).
    if (size < kTextFields || size > kFields.size())
        return unexpected(fmt::format("invalid length {}, expected {}", size, kArrayExpectation));
    FaceMetadata record;
    for (std::size_t i = 0; i < kTextFields; ++i) {
        // The length check means positions 0 to 3 were filled, so these pointers are non-null.
        auto text = read_text(*values[i]);
        if (!text)
            return unexpected(std::move(text).error());
        *text_slot(record, i) = std::move(*text);
    }
    // Example: ["p","a","c","u",42] sets timestamp 42; with only four elements it stays 0.
    if (size == kFields.size()) {
        auto timestamp = read_u64(*values[4]);
        if (!timestamp)
            return unexpected(std::move(timestamp).error());
        record.timestamp = *timestamp;
    }
    return record;
}

// The fields' values, each as a scalar or an empty container of its kind.
using FieldValues = std::array<std::optional<json>, kFields.size()>;

Expected<FaceMetadata, std::string> from_values(const FieldValues& found, std::size_t size, bool object,
                                                const std::string& duplicate)
{
    // Absent optionals become null pointers, which from_fields reads as missing fields; size is
    // used only by the array branch and duplicate only by the object branch.
    std::array<const json*, kFields.size()> values{};
    for (std::size_t i = 0; i < kFields.size(); ++i)
        values[i] = found[i] ? &*found[i] : nullptr;
    return object ? from_fields(values, duplicate) : from_elements(size, values);
}

Expected<FaceMetadata, std::string> from_object(const JsonView& view)
{
    FieldValues found;
    std::string duplicate;
    // Keys matching no field are ignored. The first key seen a second time is remembered for the
    // error, and its later value replaces the earlier one.
    for (const auto& member : view.members())
        for (std::size_t i = 0; i < kFields.size(); ++i)
            if (member.key == kFields[i]) {
                if (found[i] && duplicate.empty())
                    duplicate = kFields[i];
                found[i] = member.value.shallow();
            }
    return from_values(found, 0, true, duplicate);
}

Expected<FaceMetadata, std::string> from_array(const JsonView& view)
{
    FieldValues found;
    std::size_t i = 0;
    // Only the first five elements are kept, but view.size() passes the full length so that longer
    // arrays are refused.
    for (const JsonView element : view.elements()) {
        if (i == kFields.size())
            break;
        found[i++] = element.shallow();
    }
    return from_values(found, view.size(), false, {});
}

// Reads a record file's text straight into the fields: values of unknown
// keys, and everything below the fields, are skipped without being built.
class RecordReader {
public:
    // Each scalar event becomes a json value and goes through value(), which drops it unless it
    // sits at depth 0 or 1.
    void null() { value(json(nullptr)); }
    void boolean(bool v) { value(json(v)); }
    void integer(std::int64_t v) { value(json(v)); }
    void unsigned_integer(std::uint64_t v) { value(json(v)); }
    void floating(double v, const std::string&) { value(json(v)); }
    // Strings below the fields are dropped here, so their text is never moved into a json.
    void string(std::string& v)
    {
        if (m_depth <= 1)
            value(json(std::move(v)));
    }
    // Only keys of the root object, at depth 1, name fields; an unknown key sets m_field past the
    // end so that its value is ignored. Repeats are detected on the key, before its value arrives,
    // and the first repeated key is kept.
    void key(std::string& k)
    {
        if (m_depth != 1)
            return;
        m_field = kFields.size();
        for (std::size_t i = 0; i < kFields.size(); ++i)
            if (k == kFields[i])
                m_field = i;
        if (m_field == kFields.size())
            return;
        if (m_seen[m_field] && m_duplicate.empty())
            m_duplicate = k;
        m_seen[m_field] = true;
    }
    // Containers open one level deeper. At depth 0 or 1, an empty one of their kind is recorded
    // first, so a field holding an object becomes a type error in from_values rather than
    // vanishing.
    void start_object() { open(json::object()); }
    void end_object() { --m_depth; }
    void start_array() { open(json::array()); }
    void end_array() { --m_depth; }

    // A root scalar such as 7 fails with a type error naming struct FaceMetadata. m_elements is
    // the full array length, so from_elements can refuse long arrays.
    Expected<FaceMetadata, std::string> record() const
    {
        if (m_root.is_object() || m_root.is_array())
            return from_values(m_values, m_elements, m_root.is_object(), m_duplicate);
        return unexpected(invalid_type_reason(m_root, kRecordName));
    }

private:
    // Containers below the fields come here as empty ones of their kind.
    void value(json v)
    {
        // Depth 0 is the root itself; depth 1 values are either fields of a root object or
        // elements of a root array.
        if (m_depth == 0) {
            m_root = std::move(v);
        } else if (m_depth == 1 && m_root.is_object()) {
            if (m_field < kFields.size())
                m_values[m_field] = std::move(v);
        } else if (m_depth == 1) {
            // Elements past the fifth are counted but not stored.
            if (m_elements < kFields.size())
                m_values[m_elements] = std::move(v);
            ++m_elements;
        }
    }
    void open(json empty)
    {
        if (m_depth <= 1)
            value(std::move(empty));
        ++m_depth;
    }

    // Nesting depth of the next event: 0 before the root, 1 inside it.
    std::size_t m_depth = 0;
    json m_root;
    // Index into kFields of the current root key, or kFields.size() for an unknown key.
    std::size_t m_field = kFields.size();
    std::array<bool, kFields.size()> m_seen{};
    FieldValues m_values;
    std::string m_duplicate;
    // Number of root-array elements, including those not stored.
    std::size_t m_elements = 0;
};

std::string write_record(const FaceMetadata& record, bool pretty)
{
    const std::string_view texts[kTextFields] = {record.plan_id, record.author_name, record.face_code, record.image_url};
    std::string out;
    // Capacity guess: 96 bytes for keys, punctuation and the timestamp, plus each text with an
    // eighth more for escapes. Four 16-byte texts reserve 96 + 4 * 18 = 168.
    std::size_t size = 96;
    for (auto t : texts)
        size += t.size() + t.size() / 8;
    out.reserve(size);

    out += pretty ? "{\n" : "{";
    // The pretty form puts each field on its own line after two spaces and ends with "\n}". The
    // compact form joins fields with ":" and "," and adds no spaces.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (pretty)
            out += "  ";
        append_json_string(out, kFields[i]);
        out += pretty ? ": " : ":";
        if (i < kTextFields)
            append_json_string(out, texts[i]);
        else
            out += std::to_string(record.timestamp);
        // No comma follows the last field.
        if (i + 1 < kFields.size())
            out += ',';
        if (pretty)
            out += '\n';
    }
    out += '}';
    return out;
}

} // namespace

// Chooses the reading by the value's kind; any other kind is a type error naming struct
// FaceMetadata.
Expected<FaceMetadata, std::string> face_metadata_from_json(const JsonView& view)
{
    if (view.is_object())
        return from_object(view);
    if (view.is_array())
        return from_array(view);
    return unexpected(invalid_type_reason(view, kRecordName));
}

Expected<FaceMetadata, std::string> face_metadata_from_file_text(std::string_view text)
{
    // A byte-order mark is not white space.
    if (text.starts_with("\xEF\xBB\xBF"))
        return unexpected(std::string("expected value at the start of the text"));
    // A failure from read_json_events is passed on unchanged; otherwise record() builds the result
    // from what the reader collected.
    RecordReader reader;
    if (auto read = read_json_events(text, reader, 128); !read)
        return unexpected(std::move(read).error());
    return reader.record();
}

std::string face_metadata_compact(const FaceMetadata& record) { return write_record(record, false); }

std::string face_metadata_pretty(const FaceMetadata& record) { return write_record(record, true); }

} // namespace vesper
