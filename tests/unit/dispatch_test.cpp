// Command names and argument reading through the real dispatcher.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/args.h"
#include "support/invoke.h"

using namespace vesper;
using namespace vesper::test;

TEST(Dispatch, NamesMatchExactly)
{
    TempDir home;
    for (const char* name : {"Get_settings", "get_settings ", "GET_SETTINGS", "plugin:window|close", ""}) {
        auto r = invoke(home.path(), name, "{}");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.answer, nlohmann::json(std::string("Command ") + name + " not found").dump());
    }
}

// The same answers as the window gives (the window's table test holds the
// same texts): an unknown name is not found whatever its arguments; a known
// one with an argument text that is not an object names why.
TEST(Dispatch, ArgumentTextsThatAreNotAnObject)
{
    TempDir home;
    // 129 nested arrays, one level past the 128 the argument parser accepts (see
    // DepthLimitAndTrailingText).
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    struct Case {
        const char* name;
        std::string args;
        std::string answer;     // exact, when set
        std::string mentions;   // else: a refusal of the name mentioning this
    };
    // For an unknown name the argument text is never looked at, even when it does not parse. For a
    // known name, a text that parses to something other than an object names its type, while a
    // text that fails to parse names the parse cause instead.
    const Case cases[] = {
        {"nope", "null", "Command nope not found", ""},
        {"nope", "[1]", "Command nope not found", ""},
        {"nope", deep, "Command nope not found", ""},
        {"nope", "{", "Command nope not found", ""},
        {"get_settings", "[1]", "invalid args for command `get_settings`: invalid type: sequence, expected a JSON object", ""},
        {"update_settings", "[1]", "invalid args for command `update_settings`: invalid type: sequence, expected a JSON object", ""},
        {"get_settings", "null", "invalid args for command `get_settings`: invalid type: null, expected a JSON object", ""},
        {"fetch_plan", "\"ART1\"", "invalid args for command `fetch_plan`: invalid type: string, expected a JSON object", ""},
        {"get_settings", "{\"a\":" + deep + "}", "", "128"},
        {"get_settings", R"({"a":"\udc00"})", "", "surrogate"},
        {"get_settings", "{} x", "", "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args.substr(0, 40));
        auto r = invoke(home.path(), c.name, c.args);
        EXPECT_FALSE(r.ok);
        ASSERT_NE(r.exit_code, 2) << r.err;
        // Parsing with no callback and exceptions off means an answer that is not JSON fails the
        // next assertion instead of throwing out of the loop.
        auto answer = nlohmann::json::parse(r.answer, nullptr, false);
        ASSERT_TRUE(answer.is_string()) << r.answer;
        const std::string text = answer;
        if (!c.answer.empty()) {
            EXPECT_EQ(text, c.answer);
        } else {
            // For parse failures only the prefix and a mention of the cause are checked. The text
            // must not claim an object was expected, because nothing was parsed.
            EXPECT_TRUE(text.starts_with(std::string("invalid args for command `") + c.name + "`: ")) << text;
            EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
            EXPECT_EQ(text.find("JSON object"), std::string::npos) << text;
        }
    }
    // Nothing was carried out, nothing written.
    EXPECT_FALSE(std::filesystem::exists(home.app_dir() / "config.toml"));
}

TEST(Dispatch, UnrelatedArgumentKeysAreIgnored)
{
    TempDir home;
    auto r = invoke(home.path(), "get_settings", R"({"a":1,"planId":[],"settings":"x"})");
    EXPECT_TRUE(r.ok) << r.answer;
}

TEST(Args, TextAndIntegerReasons)
{
    struct Case {
        const char* args;
        const char* key;
        bool integer;
        const char* error; // empty: reads
    };
    const Case cases[] = {
        {R"({"planId":"ART1"})", "planId", false, ""},
        {R"({})", "planId", false, "invalid args `planId` for command `cmd`: command cmd missing required key planId"},
        {R"({"planId":5})", "planId", false, "invalid args `planId` for command `cmd`: invalid type: integer `5`, expected a string"},
        {R"({"planId":null})", "planId", false, "invalid args `planId` for command `cmd`: invalid type: null, expected a string"},
        {R"({"pageSize":2147483647})", "pageSize", true, ""},
        {R"({"pageSize":-2147483648})", "pageSize", true, ""},
        {R"({"pageSize":2147483648})", "pageSize", true, "invalid args `pageSize` for command `cmd`: invalid value: integer `2147483648`, expected i32"},
        {R"({"pageSize":-2147483649})", "pageSize", true, "invalid args `pageSize` for command `cmd`: invalid value: integer `-2147483649`, expected i32"},
        {R"({"pageSize":12.5})", "pageSize", true, "invalid args `pageSize` for command `cmd`: invalid type: floating point `12.5`, expected i32"},
        {R"({"pageSize":"12"})", "pageSize", true, "invalid args `pageSize` for command `cmd`: invalid type: string \"12\", expected i32"},
        {R"([1,2])", "pageSize", true, "invalid args `pageSize` for command `cmd`: command cmd missing required key pageSize"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto doc = parse_json_doc(c.args);
        ASSERT_TRUE(doc);
        // A fresh reader for each case, so each error_text comes from a single read.
        ArgReader reader("cmd", *doc);
        bool read = c.integer ? reader.i32(c.key).has_value() : reader.text(c.key).has_value();
        EXPECT_EQ(read, std::string(c.error).empty());
        EXPECT_EQ(reader.error_text(), c.error);
    }
}

TEST(Args, FirstBadArgumentInTableOrderIsReported)
{
    auto doc = parse_json_doc(R"({"tag":"x","bodyType":0,"recType":0,"pageNum":1,"pageSize":1.5})");
    ASSERT_TRUE(doc);
    ArgReader reader("community_faces", *doc);
    auto tag = reader.i32("tag");
    auto body = reader.i32("bodyType");
    auto page_size = reader.i32("pageSize");
    EXPECT_FALSE(tag || body || page_size);
    // rfind with position 0 only matches at the start, so a result of 0 is a starts-with test.
    EXPECT_EQ(reader.error_text().rfind("invalid args `tag` for command `community_faces`: ", 0), 0u);
}

// The compact document reads as the generic value does: the same value
// (the last of a repeated key), the same pretty text, and every member and
// element in text order, also after copies and moves.
TEST(JsonDoc, ReadsAsTheGenericValueAndKeepsEveryMember)
{
    // The texts cover repeated keys at several depths, the 64-bit integer extremes, -0.0, 1e300,
    // escapes including a surrogate pair and NUL, scalar roots, and an integer too wide for 64
    // bits.
    const char* texts[] = {
        R"({"a":{"x":1,"x":2,"y":[{"k":1,"k":2,"k":3}]},"b":1,"b":"two"})",
        R"([null,true,false,-7,18446744073709551615,-9223372036854775808,1.5,-0.0,1e300,"",{},[],[[]],{"":{}}])",
        R"({"zz":0,"a":[1,2,3],"\u00e9":"\u0000\n\"\\\ud83d\ude00","A":{"k":null},"a":"last"})",
        R"("text")",
        R"(0)",
        R"(123456789012345678901234567890)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto parsed = parse_json_doc(text);
        ASSERT_TRUE(parsed) << parsed.error();
        // A moved-to document and a copy of it are both read, so views must stay valid after
        // either operation.
        JsonDoc moved = std::move(*parsed);
        const JsonDoc copy = moved;
        const auto expected = nlohmann::json::parse(text);
        for (const JsonDoc* doc : {static_cast<const JsonDoc*>(&moved), &copy}) {
            const auto root = JsonView::root(*doc);
            EXPECT_EQ(root.to_json(), expected);
            // 1 << 20 is far above every text's length here, so the limit is not reached, and the
            // output must match nlohmann's two-space dump exactly.
            EXPECT_EQ(pretty_json_text(root, 1 << 20), expected.dump(2));
            EXPECT_EQ(root.shallow().type(), expected.type());
        }
    }

    auto doc = parse_json_doc(texts[0]);
    ASSERT_TRUE(doc);
    const auto root = JsonView::root(*doc);
    std::vector<std::string> keys;
    // members() keeps every repeated key in text order, while find() returns the last value and
    // sorted_members() collapses repeats: "a", "b", "b" gives 3 members but 2 sorted ones.
    for (const auto& member : root.members())
        keys.emplace_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(root.size(), 3u);
    EXPECT_EQ(root.find("b")->string(), "two");
    EXPECT_EQ(root.find("a")->find("x")->unsigned_integer(), 2u);
    EXPECT_FALSE(root.find("c"));
    const auto y = *root.find("a")->find("y");
    ASSERT_EQ(y.size(), 1u);
    EXPECT_EQ(y.element(0)->size(), 3u);
    // An index past the end gives an empty result rather than failing.
    EXPECT_FALSE(y.element(1));
    EXPECT_EQ(root.sorted_members().size(), 2u);

    auto wide = parse_json_doc(R"({"n":-123456789012345678901234567890,"f":12345678901234567890.5})");
    ASSERT_TRUE(wide);
    // An integer past 64 bits is held as a float but keeps its digits through wide_integer(). A
    // number with a fraction gives no wide integer, and describe_json_value shows the float form.
    const auto n = *JsonView::root(*wide).find("n");
    EXPECT_TRUE(n.is_number_float());
    EXPECT_EQ(n.wide_integer(), "-123456789012345678901234567890");
    EXPECT_FALSE(JsonView::root(*wide).find("f")->wide_integer());
    EXPECT_EQ(describe_json_value(n), "floating point `-1.2345678901234568e+29`");

    // A pretty text past its limit is not written.
    EXPECT_FALSE(pretty_json_text(root, 20));
}

TEST(JsonDoc, DepthLimitAndTrailingText)
{
    std::string nested_128(128, '['), nested_129(129, '[');
    // With max_depth 128, exactly 128 levels parse and 129 fail. Whitespace around the value is
    // allowed, while trailing text and an empty input fail.
    nested_128 += std::string(128, ']');
    nested_129 += std::string(129, ']');
    EXPECT_TRUE(parse_json_doc(nested_128, {.max_depth = 128}));
    EXPECT_FALSE(parse_json_doc(nested_129, {.max_depth = 128}));
    EXPECT_TRUE(parse_json_doc(" \t\r\n{}\n "));
    EXPECT_FALSE(parse_json_doc("{} x"));
    EXPECT_FALSE(parse_json_doc(""));
}
