// player_lookup through the dispatcher, against the stand-in player-search
// and fashion-plan services.
#include <fmt/format.h>

#include "fake_services/sample_data.h"
#include "services_fixture.h"

using namespace vesper::test;
using vesper::fake::kPlayerUid;
using vesper::fake::RecordedRequest;
using vesper::fake::ScriptedReply;
using json = nlohmann::json;
using namespace std::string_literals;

namespace {

// The log target that the warning and error records in these tests are matched against.
constexpr const char* kTarget = "vesper_lib::api::player";
constexpr const char* kSearchByNumber = "/flk/find_people/by_number_id";
constexpr const char* kSearchByName = "/flk/find_people/by_nickname";
constexpr const char* kFashion = "/flk/fashion_service/get_fashion_plan";

// MessagePack written out by hand: fixstr and the host number 10401.
std::string fixstr(const std::string& s) { return std::string(1, static_cast<char>(0xa0 | s.size())) + s; }
// 10401 is 0x28a1, so the requests must carry it in the 16-bit form cd 28 a1 and not in a wider
// one.
const std::string kHostnum10401 = "\xcd\x28\xa1";

// The JSON library picks its own integer and string forms; forms it cannot write are served
// through raw_msgpack.
ScriptedReply msgpack(const json& value, int status = 200)
{
    auto bytes = json::to_msgpack(value);
    return ScriptedReply::bytes(std::string(bytes.begin(), bytes.end()), "application/octet-stream", status);
}

// Serves the given bytes untouched. Used for repeated keys, a zero written as int8, invalid UTF-8
// and truncated bodies.
ScriptedReply raw_msgpack(std::string bytes, int status = 200)
{
    return ScriptedReply::bytes(std::move(bytes), "application/octet-stream", status);
}

// The reply shape that counts as a found player: integer code 0 and a result map holding a base.
json found_reply(json base, json id = "p-1")
{
    return {{"code", 0}, {"result", {{"id", id}, {"base", std::move(base)}}}};
}

// 2000 levels is past the 1024-level limit of the MessagePack readers.
std::string nested_arrays(int depth) { return std::string(depth, '\x91') + std::string(1, '\xc0'); }

class PlayerLookup : public ServicesTest {
protected:
    // The fashion request the last lookup sent, decoded.
    json fashion_body()
    {
        // Gives null when nothing was sent to the fashion path, so a skipped request shows up as a
        // mismatch.
        auto sent = services.requests_to(kFashion);
        if (sent.empty())
            return nullptr;
        return json::from_msgpack(sent.back().body);
    }
};

} // namespace

// Checks the exact bytes of both requests, header order included, and that the search and fashion
// requests share one connection (259). A successful lookup must leave the log empty.
TEST_F(PlayerLookup, RequestBytesAndOneSharedConnection)
{
    const auto& mist = vesper::fake::sample_data().players[0];
    auto r = call("player_lookup", {{"query", mist.number_id}});
    ASSERT_TRUE(r.ok) << r.answer << r.err;
    auto requests = services.requests();
    ASSERT_EQ(requests.size(), 2u);
    // 83 marks a three-entry map; number_id comes first, then uid and hostnum, each key and short
    // value as a fixstr.
    std::string search_body = "\x83" + fixstr("number_id") + fixstr(mist.number_id) + fixstr("uid") + fixstr(kPlayerUid) +
                              fixstr("hostnum") + kHostnum10401;
    // The head ends with an empty line, and its Content-Length equals the body's byte count.
    EXPECT_EQ(requests[0].head, fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                            "Content-Type: application/octet-stream\r\nh72-ms-uid: {}\r\n"
                                            "Content-Length: {}\r\n\r\n",
                                            kSearchByNumber, services.server().port(), kPlayerUid, search_body.size()));
    EXPECT_EQ(requests[0].body, search_body);

    std::string fashion = "\x83" + fixstr("uid") + fixstr(kPlayerUid) + fixstr("pid") + fixstr(mist.pid) +
                          fixstr("hostnum") + kHostnum10401;
    EXPECT_EQ(requests[1].target, kFashion);
    EXPECT_EQ(requests[1].header_names(), (std::vector<std::string>{"Host", "Content-Type", "h72-ms-uid", "Content-Length"}));
    EXPECT_EQ(requests[1].body, fashion);
    EXPECT_EQ(requests[0].connection, requests[1].connection);

    auto player = json::parse(r.answer);
    EXPECT_EQ(player["nickname"], mist.nickname);
    EXPECT_EQ(player["school_name"], "Silver Needle");
    EXPECT_EQ(player["shot_img"], services.picture_url(mist.shot));
    EXPECT_EQ(log(), "");

    // A nickname of 40 bytes takes the str8 form.
    services.clear_requests();
    // 40 bytes is past fixstr's 31, so the header is str8 d9 followed by 0x28 (40). A nickname
    // search has two entries (82) and carries no hostnum.
    std::string name(40, 'n');
    call("player_lookup", {{"query", name}});
    EXPECT_EQ(services.requests().at(0).body,
              "\x82" + fixstr("nickname") + "\xd9\x28" + name + fixstr("uid") + fixstr(kPlayerUid));
}

// In these cases the number search is chosen for the empty query and for queries made only of
// numeric characters from several scripts, including superscripts, roman numerals and fractions. A
// blank, a letter or a minus sign sends the query to the nickname search instead.
TEST_F(PlayerLookup, QueryKinds)
{
    struct Case {
        const char* name;
        std::string query;
        bool by_number;
    };
    const Case cases[] = {
        {"ascii digits", "12345", true},
        {"arabic-indic digits", "\u0661\u0662\u0663", true},
        {"digits and superscript two", "12\u00b2", true},
        {"fullwidth digits", "\uff11\uff12", true},
        {"roman numeral", "\u216b", true},
        {"vulgar fraction", "\u00bd", true},
        {"empty", "", true},
        {"trailing blank", "123 ", false},
        {"letters", "Mist", false},
        {"digits and a letter", "12a", false},
        {"minus sign", "-12", false},
    };
    // With code 1 from both searches, each lookup ends as not found after exactly one request, and
    // no fashion request goes out.
    services.script(kSearchByNumber, msgpack({{"code", 1}}));
    services.script(kSearchByName, msgpack({{"code", 1}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.clear_requests();
        auto r = call("player_lookup", {{"query", c.query}});
        EXPECT_EQ(text_of(r), "General application error: Player not found");
        auto sent = services.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].path, c.by_number ? kSearchByNumber : kSearchByName);
        auto body = json::from_msgpack(sent[0].body);
        if (c.by_number)
            EXPECT_EQ(body, json({{"number_id", c.query}, {"uid", kPlayerUid}, {"hostnum", 10401}}));
        else
            EXPECT_EQ(body, json({{"nickname", c.query}, {"uid", kPlayerUid}}));
    }
    // The not-found record quotes the query as given, trailing blank included.
    EXPECT_TRUE(has_record("WARN", kTarget, "Player not found for query '123 '")) << log();
}

// The search reply's HTTP status is not looked at: a 500 is still found. code must be an integer
// 0, in any width (int8 d0 00 counts), never text or 0.0. result must be a map holding a non-null
// base, and the reply itself must be a map.
TEST_F(PlayerLookup, FoundOnlyWithIntegerCodeZeroAndABase)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool found;
    };
    const json base = {{"nickname", "Reed"}};
    const Case cases[] = {
        {"code 0 and a base", msgpack(found_reply(base)), true},
        {"error status still found", msgpack(found_reply(base), 500), true},
        {"code 0 as int8", raw_msgpack("\x82\xa4" "code\xd0\x00\xa6result\x81\xa4" "base\x80"s), true},
        {"code as text", msgpack({{"code", "0"}, {"result", {{"base", base}}}}), false},
        {"code as 0.0", msgpack({{"code", 0.0}, {"result", {{"base", base}}}}), false},
        {"code 1", msgpack({{"code", 1}, {"result", {{"base", base}}}}), false},
        {"no code", msgpack({{"result", {{"base", base}}}}), false},
        {"no base", msgpack({{"code", 0}, {"result", {{"id", "p"}}}}), false},
        {"base null", msgpack({{"code", 0}, {"result", {{"base", nullptr}}}}), false},
        {"result not a map", msgpack({{"code", 0}, {"result", "base"}}), false},
        {"reply not a map", msgpack(json::array({0})), false},
    };
    // Fashion answers code 1, so every found case has a null shot_img and writes no record.
    services.script(kFashion, msgpack({{"code", 1}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.script(kSearchByName, c.reply);
        // A fresh directory per case means each log holds that case's records alone.
        TempDir fresh;
        auto r = invoke(fresh.path(), "player_lookup", R"({"query":"Reed"})", {.env = env});
        if (c.found) {
            ASSERT_TRUE(r.ok) << r.answer;
            EXPECT_EQ(json::parse(r.answer)["shot_img"], nullptr);
            EXPECT_EQ(read_log(fresh.path()), "");
        } else {
            EXPECT_EQ(text_of(r), "General application error: Player not found");
            EXPECT_NE(read_log(fresh.path()).find("[vesper_lib::api::player][WARN] Player not found for query 'Reed'"),
                      std::string::npos);
        }
    }
}

// The fashion request's hostnum is read from base.server_hostnum. Integers keep their low 32 bits:
// 4294967297 is 2^32 + 1, so it is sent as 1. Text is read as unsigned decimal with an optional
// plus, so "18446744073709551615" becomes 2^64 - 1 and is sent as 4294967295. Negative,
// fractional, malformed, oversized or absent values are sent as 0.
TEST_F(PlayerLookup, HostNumberAndPidAreReadAsSent)
{
    struct Case {
        const char* name;
        json hostnum; // null: absent
        std::uint64_t sent;
    };
    const Case cases[] = {
        {"integer", 10402, 10402},
        {"text", "10401", 10401},
        {"text with plus", "+10401", 10401},
        {"negative text", "-1", 0},
        {"empty text", "", 0},
        {"text with a letter", "12a", 0},
        {"low 32 bits", 4294967297ULL, 1},
        {"largest text", "18446744073709551615", 4294967295ULL},
        {"text past 64 bits", "18446744073709551616", 0},
        {"negative", -5, 0},
        {"fraction", 1.5, 0},
        {"absent", nullptr, 0},
    };
    services.script(kFashion, msgpack({{"code", 1}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json base = {{"nickname", "Reed"}};
        if (!c.hostnum.is_null())
            base["server_hostnum"] = c.hostnum;
        services.script(kSearchByName, msgpack(found_reply(base, "p-42")));
        auto r = call("player_lookup", {{"query", "Reed"}});
        ASSERT_TRUE(r.ok) << r.answer;
        EXPECT_EQ(fashion_body(), json({{"uid", kPlayerUid}, {"pid", "p-42"}, {"hostnum", c.sent}}));
    }

    // A pid that is no text is sent empty; the fashion request still goes out.
    services.script(kSearchByName, msgpack(found_reply({{"server_hostnum", 7}}, 12345)));
    ASSERT_TRUE(call("player_lookup", {{"query", "Reed"}}).ok);
    EXPECT_EQ(fashion_body(), json({{"uid", kPlayerUid}, {"pid", ""}, {"hostnum", 7}}));
}

// Only the integer codes listed map to a name. Other integers, the text "4", the float 4.0 and an
// absent school all give "Unknown". The base's own school_name and shot_img are overwritten, while
// its other members, such as level, pass through.
TEST_F(PlayerLookup, SchoolNameAndReplacedMembers)
{
    struct Case {
        json school; // null: absent
        const char* name;
    };
    const Case cases[] = {
        {1, "Well of Heaven"}, {2, "Masked Troupe"}, {4, "Silver Needle"}, {6, "Midnight Blades"},
        {11, "Nine Mortal Ways"}, {12, "Velvet Shade"}, {100, "Sectless"}, {3, "Unknown"}, {0, "Unknown"},
        {nullptr, "Unknown"}, {"4", "Unknown"}, {4.0, "Unknown"}, {18446744073709551615ULL, "Unknown"},
    };
    // The fashion reply supplies the shot_img that replaces the base's "old" value.
    services.script(kFashion, msgpack({{"code", 0}, {"result", {{"shot_img", "https://shots.example/a.jpg"}}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.school.dump());
        json base = {{"school_name", "old"}, {"shot_img", "old"}, {"level", 9}};
        if (!c.school.is_null())
            base["school"] = c.school;
        services.script(kSearchByName, msgpack(found_reply(base)));
        auto r = call("player_lookup", {{"query", "Reed"}});
        ASSERT_TRUE(r.ok) << r.answer;
        auto player = json::parse(r.answer);
        EXPECT_EQ(player["school_name"], c.name);
        EXPECT_EQ(player["shot_img"], "https://shots.example/a.jpg");
        EXPECT_EQ(player["level"], 9);
    }

    // A base that is no object is answered as it is.
    services.script(kSearchByName, msgpack(found_reply("just text")));
    auto r = call("player_lookup", {{"query", "Reed"}});
    EXPECT_EQ(r.answer, "\"just text\"");
}

// Every fashion failure still answers the player, with a null shot_img. Only error statuses,
// undecodable bodies and transport failures leave a WARN record. Replies that decode but do not
// fit (a nonzero or textual code, wrong types, invalid UTF-8) are passed over silently.
TEST_F(PlayerLookup, FashionFailuresLeaveNoShot)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string record; // empty: no record
    };
    // Padding with 5000 zero bytes makes the body longer than close_after, so the case named cut
    // mid-body ends in a body read error.
    auto cut = raw_msgpack("\x81\xa4" "code" "\x00"s, 200);
    cut.body += std::string(5000, '\0');
    cut.close_after = 100;
    auto hang_up = ScriptedReply();
    hang_up.hang_up = true;
    const Case cases[] = {
        {"status 500", msgpack({{"code", 0}, {"result", {{"shot_img", "x"}}}}, 500),
         "Fashion plan returned status 500 Internal Server Error"},
        {"status 404", msgpack({{"code", 0}}, 404), "Fashion plan returned status 404 Not Found"},
        {"code 1", msgpack({{"code", 1}, {"result", {{"shot_img", "x"}}}}), ""},
        {"code as text", msgpack({{"code", "0"}, {"result", {{"shot_img", "x"}}}}), ""},
        {"result not a map", msgpack({{"code", 0}, {"result", json::array({"x"})}}), ""},
        {"shot not text", msgpack({{"code", 0}, {"result", {{"shot_img", 5}}}}), ""},
        {"shot not UTF-8", raw_msgpack("\x82\xa4" "code\x00\xa6result\x81\xa8shot_img\xa2\xff\xfe"s), ""},
        {"first code counts", raw_msgpack("\x83\xa4" "code\x01\xa6result\x81\xa8shot_img\xa1x\xa4" "code\x00"s), ""},
        {"html body", ScriptedReply::bytes("<html></html>", "text/html"), "Failed to decode fashion msgpack: "},
        {"truncated", raw_msgpack("\x82\xa4" "co"s), "Failed to decode fashion msgpack: unexpected end of MessagePack data"},
        {"2000 levels", raw_msgpack(nested_arrays(2000)), "Failed to decode fashion msgpack: nesting deeper than 1024 levels"},
        {"cut mid-body", cut, "Failed to read fashion response body: error reading response body: "},
        {"no answer", hang_up, "Fashion plan request failed: error sending request: "},
    };
    // The search is scripted once to a found player, so each case differs only in its fashion
    // reply.
    services.script(kSearchByName, msgpack(found_reply({{"nickname", "Reed"}})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.script(kFashion, c.reply);
        TempDir fresh;
        auto r = invoke(fresh.path(), "player_lookup", R"({"query":"Reed"})", {.env = env});
        ASSERT_TRUE(r.ok) << r.answer;
        auto player = json::parse(r.answer);
        EXPECT_EQ(player["shot_img"], nullptr);
        EXPECT_EQ(player["nickname"], "Reed");
        auto log = read_log(fresh.path());
        if (c.record.empty())
            EXPECT_EQ(log, "");
        else
            EXPECT_NE(log.find(std::string("[vesper_lib::api::player][WARN] ") + c.record), std::string::npos) << log;
    }

    // Repeated keys: the first entry counts.
    services.script(kFashion, raw_msgpack("\x83\xa4" "code\x00\xa6result\x82\xa8shot_img\xa1" "a\xa8shot_img\xa1" "b\xa4" "code\x01"s));
    auto r = call("player_lookup", {{"query", "Reed"}});
    EXPECT_EQ(json::parse(r.answer)["shot_img"], "a");
}

// A search reply that cannot be decoded fails the call as a general application error carrying the
// decoder's message. A transport failure is a network error. Either way the ERROR record is the
// record text followed by the answer's cause and a newline, and no fashion request is sent.
TEST_F(PlayerLookup, SearchRepliesThatCannotBeReadFail)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string answer;
        std::string record; // the error record's text before the cause
    };
    // A 50000-byte member makes the body far longer than close_after at 300.
    auto cut = msgpack(found_reply({{"sign", std::string(50000, 's')}}));
    cut.close_after = 300;
    auto hang_up = ScriptedReply();
    hang_up.hang_up = true;
    const std::string decode = "Failed to decode player msgpack response: ";
    const Case cases[] = {
        {"html", ScriptedReply::bytes("<html>busy</html>", "text/html", 503), "General application error: ", decode},
        {"empty", raw_msgpack(""s), "General application error: unexpected end of MessagePack data", decode},
        {"truncated", raw_msgpack("\x82\xa4" "code\x00\xa6res"s), "General application error: unexpected end of MessagePack data",
         decode},
        {"count past the end", raw_msgpack("\xdd\xff\xff\xff\xff\x00"s),
         "General application error: unexpected end of MessagePack data", decode},
        {"2000 levels", raw_msgpack(nested_arrays(2000)), "General application error: nesting deeper than 1024 levels", decode},
        {"reserved byte", raw_msgpack("\xc1"s), "General application error: invalid MessagePack data", decode},
        {"extension value", raw_msgpack("\x81\xa4" "code\xd4\x01\x00"s),
         "General application error: unsupported MessagePack extension value (type 1)", decode},
        {"cut mid-body", cut, "Network error: error reading response body: ", "Failed to read player lookup response bytes: "},
        {"no answer", hang_up, "Network error: error sending request: ", "Player lookup request failed for query 'Reed': "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.script(kSearchByName, c.reply);
        services.clear_requests();
        TempDir fresh;
        auto r = invoke(fresh.path(), "player_lookup", R"({"query":"Reed"})", {.env = env});
        EXPECT_FALSE(r.ok);
        // rfind at position 0 is a prefix test: the answer must start with the expected text,
        // since some causes vary.
        EXPECT_EQ(text_of(r).rfind(c.answer, 0), 0u) << r.answer;
        // The record is its text and the cause the answer carries, nothing after.
        EXPECT_NE(read_log(fresh.path()).find("[vesper_lib::api::player][ERROR] " + c.record + cause_of(r) + "\n"),
                  std::string::npos)
            << read_log(fresh.path());
        EXPECT_TRUE(services.requests_to(kFashion).empty());
    }
}

// Decoding the whole reply into JSON keeps the last of repeated keys (a is 3), the opposite of the
// first-entry rule the finder uses. Binary becomes an array of byte values, nil becomes null, and
// the answer's keys come out sorted, with school_name and shot_img added.
TEST_F(PlayerLookup, DecodedReplyKeepsTheLastRepeatedKeyAndSortsKeys)
{
    // base: {"z":1,"a":2,"a":3}, binary and nil values, a float.
    std::string base = "\x85\xa1z\x01\xa1" "a\x02\xa1" "a\x03\xa1" "b\xc4\x02\x01\xff\xa1n\xc0"s;
    std::string reply = "\x82\xa4" "code\x00\xa6result\x81\xa4" "base"s + base;
    services.script(kSearchByName, raw_msgpack(reply));
    services.script(kFashion, msgpack({{"code", 1}}));
    auto r = call("player_lookup", {{"query", "Reed"}});
    ASSERT_TRUE(r.ok) << r.answer;
    EXPECT_EQ(r.answer, R"({"a":3,"b":[1,255],"n":null,"school_name":"Unknown","shot_img":null,"z":1})");
}
