// JSON text written from reading events: byte for byte what the generic
// value prints, and members found without building the rest.
#include <gtest/gtest.h>

#include "core/json_doc.h"
#include "core/json_text.h"
#include "core/msgpack.h"
#include "core/text.h"

using namespace vesper;
using namespace std::string_literals;

// For each text, the streamed writer's output must equal the text printed from the parsed generic
// value. Any difference in key order, handling of repeated keys, number spelling or string
// escaping therefore fails the test byte for byte.
TEST(JsonText, WritesWhatTheGenericValuePrints)
{
    // The texts cover numbers past 64 bits, an exponent too small to represent, escapes that
    // include a surrogate pair, and keys repeated at several depths. They also include keys that
    // differ only by case or by a trailing NUL, so sorting and the last-wins rule must match the
    // generic value exactly.
    const char* texts[] = {
        "null", "true", " 0 ", "-0", "-12", "18446744073709551615", "123456789012345678901234567890",
        "1.5", "-1e-400", "0.1", "1E3", "\"\"", R"("\u0000\u001f\"\\\/\b\f\n\r\t\u007f é \ud83d\ude00")",
        "[]", "{}", "[[],{},[{}],{\"a\":[]}]",
        R"({"b":1,"a":2,"c":{"z":0,"y":[3,{"q":1,"p":2}]}})",
        R"({"a":1,"a":2})", R"({"a":{"x":1},"b":0,"a":[1]})", R"({"b":1,"a":0,"b":2,"a":3,"b":{"c":1,"c":2}})",
        R"({"\u00e9":1,"e":2,"E":3,"\n":4,"":5,"ab":6,"a":7,"a\u0000":8})",
        R"([{"k":1,"j":2},{"k":3,"k":4}])",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto doc = parse_json_doc(text);
        // The parsed document is the reference, so a text it refuses stops this test instead of
        // being compared.
        ASSERT_TRUE(doc) << doc.error();
        auto written = sorted_json_text(text);
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, to_json_text(JsonView::root(*doc).to_json()));
    }
}

// For each malformed input, both the sorted writer and the member finder must fail, and their
// error strings must equal the document parser's.
TEST(JsonText, RefusesWhatTheValueReaderRefuses)
{
    // The inputs are an empty text, a trailing comma, an unclosed object, trailing text, an
    // out-of-range exponent, and a string holding a 0xff byte. The last two are 129 balanced
    // nested arrays, which are still refused, and 100000 unmatched brackets.
    const std::string texts[] = {"", "[1,]", "{\"a\":1", "[1] x", "1e400", "\"\xff\"",
                                 std::string(129, '[') + std::string(129, ']'), std::string(100000, '[')};
    for (const auto& text : texts) {
        // Only the first 40 characters are traced, so the 100000-bracket case does not flood the
        // failure output.
        SCOPED_TRACE(text.substr(0, 40));
        auto doc = parse_json_doc(text);
        ASSERT_FALSE(doc);
        auto written = sorted_json_text(text);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), doc.error());
        auto member = json_member_text(text, {"a"});
        ASSERT_FALSE(member);
        EXPECT_EQ(member.error(), doc.error());
    }
}

TEST(JsonText, MemberIsTheLastOfItsKeyOnThePath)
{
    struct Case {
        const char* text;
        std::vector<std::string_view> path;
        std::optional<std::string> found;
    };
    // A repeated key keeps only its last value at every level. So in the second case the earlier
    // "b" is lost, and in the third case "[2]" wins. Arrays are not searched, a string holding
    // JSON is not parsed, and the path is matched from the root, so "a.a.b" is not "a.b". Found
    // objects come out with sorted keys.
    const Case cases[] = {
        {R"({"a":{"b":{"y":1,"x":2}}})", {"a", "b"}, R"({"x":2,"y":1})"},
        {R"({"a":{"b":1},"a":{"c":2}})", {"a", "b"}, std::nullopt},
        {R"({"a":{"b":1},"a":{"b":[2]}})", {"a", "b"}, "[2]"},
        {R"({"a":{"b":1,"b":"two"}})", {"a", "b"}, R"("two")"},
        {R"({"x":{"b":1},"a":{"x":{"b":3},"b":null}})", {"a", "b"}, "null"},
        {R"({"a":[{"b":1}]})", {"a", "b"}, std::nullopt},
        {R"([{"a":{"b":1}}])", {"a", "b"}, std::nullopt},
        {R"({"a":"{\"b\":1}"})", {"a", "b"}, std::nullopt},
        {R"({"b":1,"a":{}})", {"a", "b"}, std::nullopt},
        {R"({"a":{"a":{"b":5}},"b":6})", {"a", "b"}, std::nullopt},
        {R"({"a":{"a":{"b":5}},"b":6})", {"b"}, "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The outer result fails only on bad text. A path that is not there gives an empty
        // optional, not an error.
        auto found = json_member_text(c.text, c.path);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(*found, c.found);
    }
}

// MessagePack maps come out sorted with the last of repeated keys, as the
// generic value would print them.
TEST(JsonText, MessagePackTextIsTheGenericValuesText)
{
    // Each byte string is MessagePack input whose expected output is fixed by the checks below,
    // not by decoding it here.
    const std::string cases[] = {
        "\x83\xa1" "b\x01\xa1" "a\x90\xa1" "b\x81\xa1" "z\xc0"s,
        "\x92\x80\x82\xa2" "yy\xcb\x3f\xb9\x99\x99\x99\x99\x99\x9a\xa1x\xca\x3d\xcc\xcc\xcd"s,
        "\x81\xa3k\xff\n\xc4\x02\x00\xff"s,
        "\x82\xa1\xff\x01\xa3\xef\xbf\xbd\x02"s,
    };
    for (const auto& bytes : cases) {
        auto text = mpack::decode_json_text(bytes);
        ASSERT_TRUE(text) << text.error();
        // The text is re-parsed and printed again, so it must already be in the generic value's
        // form, with sorted keys and one value per key.
        EXPECT_EQ(*text, to_json_text(nlohmann::json::parse(*text)));
    }
    // The first case is pinned to literal text, so a mistake shared by both printers cannot pass
    // the round-trip check above.
    EXPECT_EQ(*mpack::decode_json_text("\x83\xa1" "b\x01\xa1" "a\x90\xa1" "b\x81\xa1" "z\xc0"s), R"({"a":[],"b":{"z":null}})");
    // A key made invalid and one that reads U+FFFD: the same key, the last wins.
    EXPECT_EQ(*mpack::decode_json_text("\x82\xa1\xff\x01\xa3\xef\xbf\xbd\x02"s), "{\"\xef\xbf\xbd\":2}");
}
