// The MessagePack encoder and decoders.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/msgpack.h"

using namespace vesper;
using namespace std::string_literals;
using json = nlohmann::json;

namespace {

// Iterating as unsigned char makes fmt print each byte as a number from 00 to ff rather than as a
// character, so "\x81" becomes "81".
std::string hex(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        out += fmt::format("{:02x}", c);
    return out;
}

// Gives depth copies of a one-byte container header around a nil (c0); with '\x91', a one-element
// array, nested(2, '\x91') is 91 91 c0, i.e. [[null]] two levels deep.
std::string nested(int depth, char container) { return std::string(depth, container) + "\xc0"s; }

// The decoded text, read back as a value.
Expected<json, std::string> decode_json(const std::string& bytes)
{
    // The decoder's error text passes through unchanged, so the failure tests below can compare it
    // exactly.
    auto text = mpack::decode_json_text(bytes);
    if (!text)
        return unexpected(std::move(text).error());
    return json::parse(*text);
}

} // namespace

// Each unsigned value must take its shortest MessagePack form: positive fixint up to 127, then cc
// (8-bit), cd (16-bit), ce (32-bit) and cf (64-bit) once a boundary is passed. For example, 10401
// is 0x28a1, so it is cd28a1. The prefix 81a16b is a one-entry map (81) under the fixstr key "k"
// (a1 6b).
TEST(MsgpackEncode, ShortestForms)
{
    struct Case {
        std::uint64_t value;
        const char* bytes;
    };
    const Case integers[] = {
        {0, "00"},          {127, "7f"},           {128, "cc80"},           {255, "ccff"},
        {256, "cd0100"},    {10401, "cd28a1"},     {65535, "cdffff"},       {65536, "ce00010000"},
        {4294967295ULL, "ceffffffff"}, {4294967296ULL, "cf0000000100000000"},
    };
    for (const auto& c : integers) {
        auto bytes = mpack::encode_map({{"k", c.value}});
        ASSERT_TRUE(bytes);
        EXPECT_EQ(hex(*bytes), std::string("81a16b") + c.bytes) << c.value;
    }
    struct Text {
        std::size_t size;
        const char* header;
    };
    // The string header grows with the length: fixstr a0|size up to 31, then str8 d9, str16 da and
    // str32 db. Half the header's hex length is its byte count, so 65 checks the 3-byte prefix
    // plus the header, and 66 checks that the payload follows raw with nothing else.
    const Text texts[] = {{0, "a0"}, {31, "bf"}, {32, "d920"}, {255, "d9ff"}, {256, "da0100"}, {65535, "daffff"}, {65536, "db00010000"}};
    for (const auto& t : texts) {
        auto bytes = mpack::encode_map({{"k", std::string(t.size, 'x')}});
        ASSERT_TRUE(bytes);
        EXPECT_EQ(hex(bytes->substr(0, 3 + std::strlen(t.header) / 2)), std::string("81a16b") + t.header) << t.size;
        EXPECT_EQ(bytes->size(), 3 + std::strlen(t.header) / 2 + t.size);
    }
    // Entries keep the order they are given in (uid, pid, hostnum under 83). The empty pid is a
    // bare a0 and hostnum 1 is the fixint 01.
    auto map = mpack::encode_map({{"uid", std::string("u")}, {"pid", std::string("")}, {"hostnum", std::uint64_t{1}}});
    EXPECT_EQ(hex(*map), "83a3756964a175a3706964a0a7686f73746e756d01");
}

// The expected values rest on MessagePack type bytes. ff is the negative fixint -1, cf keeps the
// largest uint64 unsigned, and a NaN float64 reads as null. bin8 c4 becomes an array of byte
// values, and the invalid byte ff inside a string becomes U+FFFD. A key given twice keeps its last
// value, and 92 01 90 is [1, []].
TEST(MsgpackDecode, JsonValues)
{
    struct Case {
        std::string bytes;
        json expected;
    };
    const Case cases[] = {
        {"\xc0"s, nullptr},
        {"\xc3"s, true},
        {"\xff"s, -1},
        {"\xd3\x80\x00\x00\x00\x00\x00\x00\x00"s, std::numeric_limits<std::int64_t>::min()},
        {"\xcf\xff\xff\xff\xff\xff\xff\xff\xff"s, std::numeric_limits<std::uint64_t>::max()},
        {"\xcb\x3f\xf8\x00\x00\x00\x00\x00\x00"s, 1.5},
        {"\xcb\x7f\xf8\x00\x00\x00\x00\x00\x00"s, nullptr}, // NaN
        {"\xc4\x03\x00\x01\xff"s, json::array({0, 1, 255})},
        {"\xa2\xc3\xa9"s, "\u00e9"},
        {"\xa1\xff"s, "\ufffd"},
        {"\x82\xa1" "a\x01\xa1" "a\x02"s, {{"a", 2}}},
        {"\x92\x01\x90"s, json::array({1, json::array()})},
    };
    for (const auto& c : cases) {
        auto value = decode_json(c.bytes);
        ASSERT_TRUE(value) << hex(c.bytes) << ": " << value.error();
        EXPECT_EQ(*value, c.expected) << hex(c.bytes);
    }
}

// The count cases claim about 2^31 elements with one byte behind them; they must end as
// end-of-data. "<html>" fails because its first byte '<' (0x3c) is a complete positive fixint,
// which leaves 5 bytes after the value.
TEST(MsgpackDecode, BadInputFailsWithAReason)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"empty", "", "unexpected end of MessagePack data"},
        {"truncated string", "\xa5" "ab"s, "unexpected end of MessagePack data"},
        {"truncated map", "\x82\xa1" "a"s, "unexpected end of MessagePack data"},
        {"array count beyond the data", "\xdd\x7f\xff\xff\xff\x01"s, "unexpected end of MessagePack data"},
        {"map count beyond the data", "\xdf\x7f\xff\xff\xff\x01\x01"s, "unexpected end of MessagePack data"},
        {"reserved byte", "\xc1"s, "invalid MessagePack data"},
        {"html", "<html>", "invalid MessagePack data: 5 bytes after the value"},
        {"extension", "\xd4\x05\x00"s, "unsupported MessagePack extension value (type 5)"},
        {"integer key", "\x81\x01\x02"s, "map key is not a string"},
        {"1025 levels", nested(1025, '\x91'), "nesting deeper than 1024 levels"},
        {"2000 levels of maps", std::string(2000, '\x81') + "\xa0"s, "nesting deeper than 1024 levels"},
        {"a million levels", nested(1000000, '\x91'), "nesting deeper than 1024 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = decode_json(c.bytes);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error(), c.error);
        // Key and extension failures are checked only against the JSON decoder; the finder passes
        // over non-string keys, as the tests below show. Every other failure must read word for
        // word the same from find_entry.
        if (c.error.find("key") == std::string::npos && c.error.find("extension") == std::string::npos) {
            auto found = mpack::find_entry(c.bytes, {"code"});
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error(), c.error);
        }
    }
    // 1024 levels is the deepest accepted, by both readers.
    EXPECT_TRUE(decode_json(nested(1024, '\x91')));
    EXPECT_TRUE(mpack::find_entry(nested(1024, '\x91'), {"code"}));
}

// The outer result reports an error and the inner optional reports a match. The first "code" entry
// wins, so the value is 1 and not 0. A string key that is not valid UTF-8 (a1 ff) is never
// matched, even when asked for with its own bytes. A root that is not a map gives no match rather
// than an error.
TEST(MsgpackDecode, FinderTakesTheFirstValidKey)
{
    // {"code":1, "code":0, b"\xff":2, 7:3}
    const std::string map = "\x84\xa4" "code\x01\xa4" "code\x00\xa1\xff\x02\x07\x03"s;
    auto code = mpack::find_entry(map, {"code"});
    ASSERT_TRUE(code);
    ASSERT_TRUE(*code);
    EXPECT_EQ((*code)->type, msgpack::type::POSITIVE_INTEGER);
    EXPECT_EQ((*code)->u64, 1u);
    EXPECT_FALSE(*mpack::find_entry(map, {"\xff"}));
    EXPECT_FALSE(*mpack::find_entry(map, {"missing"}));
    EXPECT_FALSE(*mpack::find_entry("\x91\x01"s, {"code"}));
}

// The path descends one map level per name, and at each level only the first entry with that name
// is followed. If that entry is not a map, the search ends with no match instead of trying a later
// duplicate. Keys of other kinds, such as an array key, are skipped over. A match whose value is
// an array still counts as found.
TEST(MsgpackDecode, FinderFollowsOnlyTheFirstEntryOfEachKey)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> shot; // result.shot_img, a string
    };
    const Case cases[] = {
        // {"result": {"shot_img": "a"}}
        {"found", "\x81\xa6result\x81\xa8shot_img\xa1" "a"s, "a"},
        // {"result": 1, "result": {"shot_img": "a"}}: the first result is no map
        {"first result not a map", "\x82\xa6result\x01\xa6result\x81\xa8shot_img\xa1" "a"s, std::nullopt},
        // {"result": {"x": {"shot_img": "b"}, "shot_img": "a"}}: not one level down
        {"deeper key", "\x81\xa6result\x82\xa1x\x81\xa8shot_img\xa1" "b\xa8shot_img\xa1" "a"s, "a"},
        // {"result": {[1]: 2, "shot_img": "a", "shot_img": "b"}}: keys of any kind
        {"array key, repeated key", "\x81\xa6result\x83\x91\x01\x02\xa8shot_img\xa1" "a\xa8shot_img\xa1" "b"s, "a"},
        // {"other": {"shot_img": "b"}, "result": {"shot_img": [1]}}
        {"array value", "\x82\xa5other\x81\xa8shot_img\xa1" "b\xa6result\x81\xa8shot_img\x91\x01"s, std::nullopt},
        // [{"result": {"shot_img": "a"}}]: the root is no map
        {"root array", "\x91\x81\xa6result\x81\xa8shot_img\xa1" "a"s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = mpack::find_entry(c.bytes, {"result", "shot_img"});
        ASSERT_TRUE(found) << found.error();
        std::optional<std::string> shot;
        // Only a string match counts as a shot; a match of any other type leaves shot empty.
        if (*found && (*found)->type == msgpack::type::STR)
            shot = (*found)->str;
        EXPECT_EQ(shot, c.shot);
    }
}
