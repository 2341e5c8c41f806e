// FaceMetadata reading and writing, file stems, and the clock reading.
#include <gtest/gtest.h>

#include <string>

#include "modules/cache/face_files.h"
#include "modules/cache/face_metadata.h"
#include "modules/cache/file_stem.h"

using namespace vesper;

namespace {

// Reads a record the generic way: the text is first parsed into a JSON document, then FaceMetadata
// is read from its root. A parse failure is returned as "not JSON: " plus the parser's error.
Expected<FaceMetadata, std::string> read_argument(const std::string& text)
{
    auto doc = parse_json_doc(text);
    if (!doc)
        return unexpected("not JSON: " + doc.error());
    return face_metadata_from_json(JsonView::root(*doc));
}

// nested_arrays(3) is "[[[]]]", which is three levels of nesting.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

} // namespace

// Object form: four required strings and an optional timestamp that defaults to 0. Array form: 4
// or 5 elements in field order. Anything else is refused.
TEST(FaceMetadata, ReadingRules)
{
    struct Case {
        std::string text;
        // A non-empty error needs only to appear inside the reader's message.
        std::string error; // empty: reads
        std::uint64_t timestamp = 0;
    };
    // The four required string fields, shared by most cases.
    const std::string texts = R"("plan_id":"ART1","author_name":"a","face_code":"f","image_url":"u")";
    // Unknown keys are ignored, even when repeated. A known key that appears twice is an error.
    // The timestamp must be an integer from 0 to 18446744073709551615: a negative value, a
    // fraction, an exponent, null or a string all fail, and so does one more than that maximum.
    const Case cases[] = {
        {"{" + texts + R"(,"timestamp":7})", "", 7},
        {"{" + texts + "}", "", 0},
        {"{" + texts + R"(,"timestamp":18446744073709551615})", "", 18446744073709551615ull},
        {R"({"extra":{"k":1,"k":2,"deep":[[null]]},"timestamp":3,)" + texts + R"(,"other":null,"other":5})", "", 3},
        {"{" + texts + R"(,"plan_id":"ART2"})", "duplicate field `plan_id`"},
        {"{" + texts + R"(,"timestamp":1,"timestamp":1})", "duplicate field `timestamp`"},
        {R"({"plan_id":"p","author_name":"a","image_url":"u"})", "missing field `face_code`"},
        {R"({"plan_id":"p","author_name":"a","face_code":5,"image_url":"u"})", "invalid type: integer `5`, expected a string"},
        {R"({"plan_id":null,"author_name":"a","face_code":"f","image_url":"u"})", "invalid type: null, expected a string"},
        {"{" + texts + R"(,"timestamp":-1})", "invalid value: integer `-1`, expected u64"},
        {"{" + texts + R"(,"timestamp":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {"{" + texts + R"(,"timestamp":1e3})", "expected u64"},
        {"{" + texts + R"(,"timestamp":18446744073709551616})", "expected u64"},
        {"{" + texts + R"(,"timestamp":null})", "invalid type: null, expected u64"},
        {"{" + texts + R"(,"timestamp":"7"})", "invalid type: string \"7\", expected u64"},
        {R"(["p","a","f","u"])", "", 0},
        {R"(["p","a","f","u",9])", "", 9},
        {R"(["p","a","f"])", "invalid length 3, expected struct FaceMetadata with 5 elements"},
        {R"(["p","a","f","u",9,10])", "invalid length 6, expected struct FaceMetadata with 5 elements"},
        {R"(["p","a","f","u",-9])", "invalid value: integer `-9`, expected u64"},
        {R"("ART1")", "invalid type: string \"ART1\", expected struct FaceMetadata"},
        {R"(null)", "invalid type: null, expected struct FaceMetadata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto record = read_argument(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(record) << record.error();
            EXPECT_EQ(record->timestamp, c.timestamp);
            // A non-empty plan_id shows that the fields were really read, and not only the
            // timestamp.
            EXPECT_FALSE(record->plan_id.empty());
        } else {
            ASSERT_FALSE(record);
            EXPECT_NE(record.error().find(c.error), std::string::npos) << record.error();
        }
    }
}

// The file reader accepts one value with only space, tab, CR or LF around it. Trailing text, a
// second value, form feed, a byte-order mark and empty text all fail.
TEST(FaceMetadata, FileTextLimits)
{
    const std::string body = R"("plan_id":"p","author_name":"a","face_code":"f","image_url":"u")";
    struct Case {
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {" \t\r\n{" + body + "}\n\t \r", true},
        {"{" + body + "} x", false},
        {"{" + body + "}{}", false},
        {"\f{" + body + "}", false},
        {"\xEF\xBB\xBF{" + body + "}", false},
        {"", false},
        // The record's object is the first level: 127 more are allowed, 128 are not.
        {"{" + body + ",\"x\":" + nested_arrays(127) + "}", true},
        {"{" + body + ",\"x\":" + nested_arrays(128) + "}", false},
        {"{" + body + ",\"x\":" + nested_arrays(100000) + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        // The record text is cut to 80 characters in the trace, so the deeply nested cases stay
        // readable.
        EXPECT_EQ(face_metadata_from_file_text(c.text).has_value(), c.reads);
    }
}

// Both written forms have a fixed field order and exact escaping, and each reads back to an equal
// record.
TEST(FaceMetadata, WrittenFormsEscapeExactly)
{
    // The author holds a quote, a backslash, a slash and control characters; the face code is
    // multi-byte UTF-8.
    FaceMetadata record{"ART 1", "q\"b\\s/\x01\x1f\b\t\n\f\r\x7f", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "", 42};
    // A NUL is added on its own because a char literal passed as a C string would end at it.
    record.face_code += std::string(1, '\0');
    const std::string author = R"("q\"b\\s/\u0001\u001f\b\t\n\f\r)" "\x7f\"";
    const std::string code = "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\\u0000\"";
    EXPECT_EQ(face_metadata_compact(record),
              R"({"plan_id":"ART 1","author_name":)" + author + R"(,"face_code":)" + code + R"(,"image_url":"","timestamp":42})");
    // The pretty form indents by two spaces, puts ": " after each key, and has no trailing
    // newline.
    EXPECT_EQ(face_metadata_pretty(record),
              "{\n  \"plan_id\": \"ART 1\",\n  \"author_name\": " + author + ",\n  \"face_code\": " + code +
                  ",\n  \"image_url\": \"\",\n  \"timestamp\": 42\n}");

    for (const auto& text : {face_metadata_compact(record), face_metadata_pretty(record)}) {
        auto back = face_metadata_from_file_text(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, record);
    }
    // The largest u64 is written in full, not in exponent form.
    record.timestamp = 18446744073709551615ull;
    EXPECT_NE(face_metadata_compact(record).find("\"timestamp\":18446744073709551615}"), std::string::npos);
}

// Each character that is not a Unicode letter or number (Nd, Nl, No) becomes one underscore,
// whatever its byte length. Runs are not merged: "../" gives "___". A byte that is not valid UTF-8
// counts as one character.
TEST(FileStem, NonAlphanumericCharactersBecomeOneUnderscore)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ART 12/3", "ART_12_3"},
        {"ART12345", "ART12345"},
        {"", ""},
        {"ART-1", "ART_1"},
        {"ART_1", "ART_1"},
        {"../etc.passwd", "___etc_passwd"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                     // é: alphabetic
        {"ART\xEF\xBC\x91\xEF\xBC\x92", "ART\xEF\xBC\x91\xEF\xBC\x92"}, // full-width digits: Nd
        {"\xE2\x82\xAC" "5", "_5"},                         // €: Sc
        {"\xE2\x85\xAB", "\xE2\x85\xAB"},                   // Roman numeral twelve: Nl
        {"\xC2\xBD\xC2\xB2", "\xC2\xBD\xC2\xB2"},           // ½ ²: No
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"}, // CJK: alphabetic
        {"a\xF0\x9F\x98\x80" "b", "a_b"},                   // emoji, four bytes: one underscore
        {"a\xE2\x80\x8B" "b\tc", "a_b_c"},                  // zero-width space, tab
        {"x\xFF" "y", "x_y"},                               // not UTF-8
    };
    for (const auto& [plan_id, stem] : cases) {
        SCOPED_TRACE(plan_id);
        EXPECT_EQ(sanitize_plan_id(plan_id), stem);
    }
    // A cache file is the stem plus ".json"; a favourite adds "_" and the seconds, even when the
    // stem is empty.
    EXPECT_EQ(face_cache_file_name(""), ".json");
    EXPECT_EQ(favorite_file_name("", 0), "_0.json");
    EXPECT_EQ(favorite_file_name("ART 12/3", 1700000000), "ART_12_3_1700000000.json");
}

// Seconds are truncated (1999 ms gives 1). Any time before the epoch, even by half a second, is an
// error rather than 0.
TEST(FaceFiles, ClockBeforeTheEpochIsAnError)
{
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    EXPECT_EQ(unix_seconds(epoch).value(), 0u);
    EXPECT_EQ(unix_seconds(epoch + milliseconds(1999)).value(), 1u);
    EXPECT_EQ(unix_seconds(epoch + seconds(1700000000)).value(), 1700000000u);
    EXPECT_FALSE(unix_seconds(epoch - milliseconds(500)));
    EXPECT_FALSE(unix_seconds(epoch - hours(24)));
}

// A record file is read straight into the fields, skipping the rest; it
// reads as the same record, or fails with the same reason, as the record
// read from the generic value.
TEST(FaceMetadata, FileReaderAgreesWithTheValueReader)
{
    const std::string body = R"("plan_id":"p","author_name":"a","face_code":"f","image_url":"u")";
    const std::string texts[] = {
        "{" + body + "}",
        "{" + body + R"(,"timestamp":7})",
        R"({"x":{"plan_id":1,"y":[{"plan_id":2}]},)" + body + R"(,"z":[[],{}],"timestamp":0})",
        "{" + body + R"(,"x":1,"x":2})",
        "{" + body + R"(,"face_code":"g"})",
        R"({"x":0,"x":1,"author_name":"b",)" + body + "}",
        R"({"plan_id":"p","author_name":"a","face_code":"f"})",
        R"({"plan_id":"p","author_name":["a"],"face_code":"f","image_url":"u"})",
        R"({"plan_id":"p","author_name":"a","face_code":{"f":1},"image_url":"u"})",
        "{" + body + R"(,"timestamp":-1})",
        "{" + body + R"(,"timestamp":1.5})",
        "{" + body + R"(,"timestamp":123456789012345678901234567890})",
        "{" + body + R"(,"timestamp":"7"})",
        R"(["p","a","f","u"])",
        R"(["p","a","f","u",9])",
        R"(["p","a","f",{"u":1}])",
        R"(["p","a","f"])",
        R"(["p","a","f","u",1,2])",
        R"(["p",[1,2,3],"f","u"])",
        R"("a text")",
        "12",
        "null",
        "{}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto from_file = face_metadata_from_file_text(text);
        auto from_value = read_argument(text);
        // On a mismatch, the message shows the error of whichever reader failed.
        ASSERT_EQ(from_file.has_value(), from_value.has_value()) << (from_file ? from_value.error() : from_file.error());
        if (from_file)
            EXPECT_EQ(*from_file, *from_value);
        else
            EXPECT_EQ(from_file.error(), from_value.error());
    }
}
