#include "modules/cache/face_metadata.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "core/args.h"

namespace vesper {

namespace {

using nlohmann::json;

constexpr std::array<const char*, 5> kFields = {"plan_id", "author_name", "face_code", "image_url", "timestamp"};
constexpr std::size_t kTextFields = 4;
constexpr const char* kRecordName = "struct FaceMetadata";
constexpr const char* kArrayExpectation = "struct FaceMetadata with 5 elements";

Expected<std::string, std::string> read_text(const json& v)
{
    if (!v.is_string())
        return unexpected(invalid_type_reason(v, "a string"));
    return v.get<std::string>();
}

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

std::string* text_slot(FaceMetadata& record, std::size_t index)
{
    switch (index) {
    case 0: return &record.plan_id;
    case 1: return &record.author_name;
    case 2: return &record.face_code;
    default: return &record.image_url;
    }
}

Expected<FaceMetadata, std::string> from_object(const JsonView& view)
{
    const auto& object = view.value();
    for (const auto& key : view.duplicate_keys())
        for (const char* field : kFields)
            if (key == field)
                return unexpected(fmt::format("duplicate field `{}`", key));

    FaceMetadata record;
    for (std::size_t i = 0; i < kTextFields; ++i) {
        auto it = object.find(kFields[i]);
        if (it == object.end())
            return unexpected(fmt::format("missing field `{}`", kFields[i]));
        auto text = read_text(*it);
        if (!text)
            return unexpected(std::move(text).error());
        *text_slot(record, i) = std::move(*text);
    }
    if (auto it = object.find(kFields[4]); it != object.end()) {
        auto timestamp = read_u64(*it);
        if (!timestamp)
            return unexpected(std::move(timestamp).error());
        record.timestamp = *timestamp;
    }
    return record;
}

Expected<FaceMetadata, std::string> from_array(const json& array)
{
    if (array.size() < kTextFields || array.size() > kFields.size())
        return unexpected(fmt::format("invalid length {}, expected {}", array.size(), kArrayExpectation));
    FaceMetadata record;
    for (std::size_t i = 0; i < kTextFields; ++i) {
        auto text = read_text(array[i]);
        if (!text)
            return unexpected(std::move(text).error());
        *text_slot(record, i) = std::move(*text);
    }
    if (array.size() == kFields.size()) {
        auto timestamp = read_u64(array[4]);
        if (!timestamp)
            return unexpected(std::move(timestamp).error());
        record.timestamp = *timestamp;
    }
    return record;
}

void append_string(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

std::string write_record(const FaceMetadata& record, bool pretty)
{
    const std::string_view texts[kTextFields] = {record.plan_id, record.author_name, record.face_code, record.image_url};
    std::string out;
    std::size_t size = 96;
    for (auto t : texts)
        size += t.size() + t.size() / 8;
    out.reserve(size);

    out += pretty ? "{\n" : "{";
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (pretty)
            out += "  ";
        append_string(out, kFields[i]);
        out += pretty ? ": " : ":";
        if (i < kTextFields)
            append_string(out, texts[i]);
        else
            out += std::to_string(record.timestamp);
        if (i + 1 < kFields.size())
            out += ',';
        if (pretty)
            out += '\n';
    }
    out += '}';
    return out;
}

} // namespace

Expected<FaceMetadata, std::string> face_metadata_from_json(const JsonView& view)
{
    const auto& v = view.value();
    if (v.is_object())
        return from_object(view);
    if (v.is_array())
        return from_array(v);
    return unexpected(invalid_type_reason(v, kRecordName));
}

Expected<FaceMetadata, std::string> face_metadata_from_file_text(std::string_view text)
{
    // A byte-order mark is not white space.
    if (text.starts_with("\xEF\xBB\xBF"))
        return unexpected(std::string("expected value at the start of the text"));
    auto doc = parse_json_doc(text, {.max_depth = 128});
    if (!doc)
        return unexpected(std::move(doc).error());
    return face_metadata_from_json(JsonView::root(*doc));
}

std::string face_metadata_compact(const FaceMetadata& record) { return write_record(record, false); }

std::string face_metadata_pretty(const FaceMetadata& record) { return write_record(record, true); }

} // namespace vesper
