// Hostile JSON shapes from the face-community service, through fetch_plan and
// fetch_plan_and_copy: each call runs in a vesper-invoke child held to a 2 GiB
// address space, which a reader whose memory grows faster than its input
// runs out of.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "bounded_call.h"
#include "core/json_doc.h"
#include "modules/settings/settings.h"
#include "modules/settings/toml_bounds.h"
#include "services_fixture.h"

using namespace vesper::test;
using vesper::fake::ScriptedReply;
using json = nlohmann::json;
using namespace std::string_literals;

namespace {

constexpr const char* kPlanPath = "/flk/face_community/get_face_plan_data";
constexpr std::uint64_t kAddressSpace = std::uint64_t(2) << 30;

// A vesper-invoke child held to the address-space limit. Without a display,
// so that every call starts alike: a child that opens one carries the
// toolkit's own memory, and one that cannot (a busy shared display) does not.
InvokeOptions bounded_options()
{
    return {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}, .timeout = std::chrono::seconds(120),
            .address_space_limit = kAddressSpace};
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// depth objects inside each other, each under a key of key_size bytes
// (a different letter per level); twice: the key given twice at every level.
std::string nested_long_keys(std::size_t depth, std::size_t key_size, bool twice)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        std::string key(key_size, static_cast<char>('a' + i % 26));
        key += std::to_string(i);
        if (twice)
            text += fmt::format(R"({{"{}":0,"{}":)", key, key);
        else
            text += fmt::format(R"({{"{}":)", key);
    }
    text += "{}";
    text += std::string(depth, '}');
    return text;
}

class ReaderBounds : public ServicesTest {
protected:
    void SetUp() override
    {
#ifdef VESPER_SANITIZED
        GTEST_SKIP() << "sanitizer builds reserve more address space than the limit";
#endif
    }

    InvokeResult bounded_call(const std::string& name)
    {
        return call(name, {{"planId", "ART1"}}, bounded_options());
    }
};

} // namespace

TEST_F(ReaderBounds, DeepViewDataIsAJsonErrorAtBoundedMemory)
{
    struct Case {
        const char* name;
        std::size_t depth; // levels of arrays under "x", the object itself counting 1
        bool parses;
    };
    const Case cases[] = {
        {"128 levels", 127, true},
        {"129 levels", 128, false},
        {"30,000 levels", 30000, false},
        {"100,000 levels", 100000, false},
        {"1,000,000 levels", 1000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string inner = R"({"face_data":"d","x":)" + nested_arrays(c.depth) + "}";
        services.script(kPlanPath, ScriptedReply::json(json({{"view_data", inner}}).dump()));
        auto r = bounded_call("fetch_plan_and_copy");
        ASSERT_TRUE(answered(r));
        EXPECT_FALSE(r.ok);
        if (c.parses) {
            // Read as it stands, so the copy is tried (and fails: no display).
            EXPECT_EQ(text_of(r).rfind("General application error: Clipboard write failed: ", 0), 0u) << r.answer;
        } else {
            EXPECT_EQ(text_of(r), "JSON serialization error: recursion limit exceeded (more than 128 levels)");
            EXPECT_TRUE(has_record("ERROR", "vesper_lib::commands::face",
                                   "Failed to parse view_data: recursion limit exceeded (more than 128 levels)"))
                << log();
        }
    }
}

TEST_F(ReaderBounds, LargeRepliesOfEveryShapeAreAnsweredAtBoundedMemory)
{
    // About 15 MB each, under the 16 MiB reply limit: 127 nested objects
    // under 120 KB keys, the same with every key given twice (the last value
    // wins), and a flat one for scale.
    const std::string flat = json({{"k", std::string(15 << 20, 'v')}}).dump();
    const std::string deep_keys = nested_long_keys(127, 120000, false);
    const std::string deep_twice = nested_long_keys(127, 60000, true);
    struct Case {
        const char* name;
        std::string reply;
        std::string answer;
    };
    const Case cases[] = {
        {"flat", flat, flat},
        {"127 levels of 120 KB keys", deep_keys, deep_keys},
        {"127 levels of repeated 60 KB keys", deep_twice, json::parse(deep_twice).dump()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.script(kPlanPath, ScriptedReply::json(c.reply));
        auto r = bounded_call("fetch_plan");
        ASSERT_TRUE(answered(r));
        ASSERT_TRUE(r.ok) << r.answer.substr(0, 2000);
        EXPECT_TRUE(r.answer == c.answer) << "answer of " << r.answer.size() << " bytes, expected " << c.answer.size();
    }
}

TEST_F(ReaderBounds, DeepReplyFailsWithTheParseRecordAtBoundedMemory)
{
    for (std::size_t depth : {129u, 30000u, 1000000u}) {
        SCOPED_TRACE(depth);
        services.script(kPlanPath, ScriptedReply::json(nested_arrays(depth)));
        auto r = bounded_call("fetch_plan");
        ASSERT_TRUE(answered(r));
        EXPECT_EQ(text_of(r), "Network error: error decoding response body: recursion limit exceeded (more than 128 levels)");
    }
}

namespace {

// 1000 array headers inside each other, each claiming as many elements as
// the body has bytes, then nil filler up to size.
std::string claimed_counts(std::size_t size)
{
    std::string out;
    for (int i = 0; i < 1000; ++i) {
        out += '\xdd';
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((size >> shift) & 0xff);
    }
    out.resize(size, '\xc0');
    return out;
}

ScriptedReply msgpack_reply(std::string bytes) { return ScriptedReply::bytes(std::move(bytes), "application/octet-stream"); }

} // namespace

TEST_F(ReaderBounds, MessagePackCountsThatLieCostNothing)
{
    const std::string search = "/flk/find_people/by_nickname";
    const std::string fashion = "/flk/fashion_service/get_fashion_plan";
    const InvokeOptions options = bounded_options();

    // Into a JSON value: the search reply.
    services.script(search, msgpack_reply(claimed_counts(4 << 20)));
    auto r = call("player_lookup", {{"query", "Reed"}}, options);
    ASSERT_TRUE(answered(r));
    EXPECT_EQ(text_of(r), "General application error: unexpected end of MessagePack data");

    // Into a MessagePack value: the fashion reply, after a found player.
    auto found = json::to_msgpack(json{{"code", 0}, {"result", {{"id", "p"}, {"base", {{"nickname", "Reed"}}}}}});
    services.script(search, msgpack_reply(std::string(found.begin(), found.end())));
    services.script(fashion, msgpack_reply(claimed_counts(4 << 20)));
    r = call("player_lookup", {{"query", "Reed"}}, options);
    ASSERT_TRUE(answered(r));
    ASSERT_TRUE(r.ok) << r.answer;
    EXPECT_EQ(json::parse(r.answer)["shot_img"], nullptr);
    EXPECT_TRUE(has_record("WARN", "vesper_lib::api::player",
                           "Failed to decode fashion msgpack: unexpected end of MessagePack data"))
        << log();
}

TEST_F(ReaderBounds, SettingsNestedBeyondTheLimitReadAsDefaults)
{
    const std::string tail = "\n[cache]\nclear_cache = true\ncache_size_limit_mb = 7\noffline_save_face_codes = true\n"
                             "[general]\ndense_mode = true\n";
    std::string dotted = "[a";
    for (int i = 0; i < 30000; ++i)
        dotted += ".a";
    std::string key = "x";
    for (int i = 0; i < 30000; ++i)
        key += ".k";
    struct Case {
        const char* name;
        std::string text;
        std::string reason; // in the warning
    };
    const Case cases[] = {
        {"30,000-part table header", dotted + "]" + tail, "nesting deeper than 128 levels"},
        {"30,000-part key", key + " = 1" + tail, "nesting deeper than 128 levels"},
    };
    const InvokeOptions options = bounded_options();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        std::filesystem::create_directories(fresh.app_dir());
        std::ofstream(fresh.app_dir() / "config.toml", std::ios::binary) << c.text;
        auto r = invoke(fresh.path(), "get_settings", "{}", options);
        ASSERT_TRUE(answered(r));
        EXPECT_EQ(r.answer, R"({"cache":{"clear_cache":false,"cache_size_limit_mb":500,"offline_save_face_codes":false},)"
                            R"("general":{"dense_mode":false}})");
        const auto warning = read_log(fresh.path());
        EXPECT_NE(warning.find("Failed to parse settings, using defaults: TOML parse error at line 1, column "),
                  std::string::npos) << warning;
        EXPECT_NE(warning.find(c.reason), std::string::npos) << warning;
    }
}

// The bound counts levels from the text alone; what a real settings file may
// hold still reads.
TEST(TomlBounds, CountsOnlyWhatNests)
{
    const std::string tail = "[cache]\nclear_cache = true\ncache_size_limit_mb = 7\noffline_save_face_codes = true\n"
                             "[general]\ndense_mode = true\n";
    std::string floats = "x = [";
    for (int i = 0; i < 500; ++i)
        floats += "1.5, ";
    floats += "]\n";
    std::string dots_in_strings = "s = \"" + std::string(500, '.') + "\"\nl = '" + std::string(500, '[') + "'\n";
    const std::string multi = "m = \"\"\"\n" + std::string(500, '{') + "\n\"\"\"\"\"\nn = '''" + std::string(500, '.') +
                              "''''\n";
    const std::string comment = "# " + std::string(500, '[') + "\n";
    std::string empty_tables;
    for (int i = 0; i < 300; ++i)
        empty_tables += fmt::format("k{} = {{}}\nl{} = {{a = {{}}, b = []}}\n", i, i);
    // The root table is level 1, x's array level 2.
    std::string arrays_128 = "x = " + std::string(127, '[') + std::string(127, ']') + "\n";
    std::string arrays_129 = "x = " + std::string(128, '[') + std::string(128, ']') + "\n";
    std::string header_63 = "[a";
    for (int i = 1; i < 63; ++i)
        header_63 += ".a";
    header_63 += "]\n";
    std::string header_64 = "[a" + header_63.substr(2, header_63.size() - 4) + ".a]\n";
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {"500 floats", floats + tail, true},
        {"dots and brackets in strings", dots_in_strings + tail, true},
        {"multi-line strings closed by extra quotes", multi + tail, true},
        {"brackets in a comment", comment + tail, true},
        {"300 empty inline tables", empty_tables + tail, true},
        {"inline tables", "[cache]\nclear_cache = true\ncache_size_limit_mb = 7\noffline_save_face_codes = true\n"
                          "x = {a.b = [1.5, {c = \"]}\"}]}\n[general]\ndense_mode = true\n", true},
        {"arrays down to level 128", arrays_128 + tail, true},
        {"arrays down to level 129", arrays_129 + tail, false},
        {"header of 63 parts", header_63 + "y = 1\n" + tail, true},
        {"header of 64 parts", header_64 + "y = 1\n" + tail, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bounds = vesper::check_toml_bounds(c.text);
        EXPECT_EQ(!bounds, c.reads) << (bounds ? bounds->reason : "");
        auto settings = vesper::settings_from_toml(c.text);
        if (c.reads) {
            ASSERT_TRUE(settings) << settings.error();
            EXPECT_EQ(settings->cache.cache_size_limit_mb, 7u);
        } else {
            ASSERT_FALSE(settings);
            EXPECT_NE(settings.error().find("nesting deeper than 128 levels"), std::string::npos) << settings.error();
        }
    }
}

namespace {

// Inputs of about 8 MB, each against the same call on a tiny input of its
// kind: the peak resident memory the large one adds, per byte of it, is at
// most 20.
constexpr std::size_t kLarge = 8 << 20;
constexpr double kMaxPerByte = 20;

double added_per_byte(const InvokeResult& large, const InvokeResult& tiny, std::size_t size)
{
    return double(large.peak_rss_kb - tiny.peak_rss_kb) * 1024.0 / double(size);
}

// A JSON array of about size bytes of one element repeated ("[]" for 0).
std::string json_array_of(const std::string& element, std::size_t size)
{
    std::string out = "[";
    while (out.size() < size)
        out += element + ",";
    if (out.size() > 1)
        out.pop_back();
    return out + "]";
}

std::string repeated_key_object(std::size_t size)
{
    std::string out = "{\"a\":0";
    while (out.size() < size)
        out += ",\"a\":0";
    return out + "}";
}

// Distinct 64 KiB keys, in order.
std::string long_keys_object(std::size_t size)
{
    std::string out = "{";
    for (std::size_t i = 0; out.size() < size; ++i)
        out += fmt::format("{}\"{:04}{}\":0", i ? "," : "", i, std::string(65536, 'k'));
    return out + "}";
}

// A MessagePack array of n one-byte values.
std::string msgpack_array_of(char element, std::size_t n)
{
    std::string out = "\xdd";
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((n >> shift) & 0xff);
    return out + std::string(n, element);
}

std::string msgpack_text(std::string_view text)
{
    std::string out = "\xdb";
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((text.size() >> shift) & 0xff);
    return out + std::string(text);
}

} // namespace

TEST_F(ReaderBounds, RepliesOfEveryShapeCostAtMostTwentyTimesTheirSize)
{
    const std::string maps = json_array_of("{}", kLarge);
    struct Case {
        const char* name;
        std::string reply;
        std::string answer;
    };
    const Case cases[] = {
        {"empty objects", maps, maps},
        {"empty arrays", json_array_of("[]", kLarge), json_array_of("[]", kLarge)},
        {"nulls", json_array_of("null", kLarge), json_array_of("null", kLarge)},
        {"one key repeated", repeated_key_object(kLarge), R"({"a":0})"},
        {"64 KiB keys", long_keys_object(kLarge), long_keys_object(kLarge)},
    };
    // The plan of an ART code, and the face file of any other code.
    struct Source {
        const char* code;
        const char* path;
    };
    for (const Source& source : {Source{"ART1", kPlanPath}, Source{"F1", "/file/F1"}}) {
        services.script(source.path, ScriptedReply::json("[]"));
        const InvokeOptions options = bounded_options();
        auto tiny = call("fetch_plan", {{"planId", source.code}}, options);
        ASSERT_TRUE(tiny.ok) << tiny.answer;
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{} from {}", c.name, source.path));
            services.script(source.path, ScriptedReply::json(c.reply));
            auto r = call("fetch_plan", {{"planId", source.code}}, options);
            ASSERT_TRUE(answered(r));
            ASSERT_TRUE(r.ok) << r.answer.substr(0, 200);
            EXPECT_TRUE(r.answer == c.answer) << "answer of " << r.answer.size() << " bytes";
            EXPECT_LE(added_per_byte(r, tiny, c.reply.size()), kMaxPerByte);
        }
    }

    // view_data: only face_data is taken from it.
    const auto plan_with = [](const std::string& x) {
        return json({{"view_data", R"({"x":)" + x + R"(,"face_data":"d"})"}, {"other", 1}}).dump();
    };
    services.script(kPlanPath, ScriptedReply::json(plan_with("[]")));
    // No display: the copy fails the same way on every machine, and leaves
    // the clipboard that other tests read alone.
    const InvokeOptions options = bounded_options();
    auto tiny = call("fetch_plan_and_copy", {{"planId", "ART1"}}, options);
    const std::string large = plan_with(maps);
    services.script(kPlanPath, ScriptedReply::json(large));
    auto r = call("fetch_plan_and_copy", {{"planId", "ART1"}}, options);
    ASSERT_TRUE(answered(r));
    // Read, so the copy is tried (and fails: no display).
    EXPECT_EQ(text_of(r).rfind("General application error: Clipboard write failed: ", 0), 0u) << r.answer;
    EXPECT_LE(added_per_byte(r, tiny, large.size()), kMaxPerByte);
}

TEST_F(ReaderBounds, MessagePackRepliesOfEveryShapeCostAtMostTwentyTimesTheirSize)
{
    const std::string search = "/flk/find_people/by_nickname";
    const std::string fashion = "/flk/fashion_service/get_fashion_plan";
    // {"code":0,"result":{"id":"p","base":{"x":X}}}
    const auto search_reply = [](const std::string& x) {
        return "\x82\xa4" "code\x00\xa6result\x82\xa2id\xa1p\xa4" "base\x81\xa1x"s + x;
    };
    // {"code":0,"x":X,"result":{"shot_img":"s"}}: X is skipped.
    const auto fashion_reply = [](const std::string& x) {
        return "\x83\xa4" "code\x00\xa1x"s + x + "\xa6result\x81\xa8shot_img\xa1s"s;
    };
    const InvokeOptions options = bounded_options();
    services.script(search, msgpack_reply(search_reply("\x90"s)));
    services.script(fashion, msgpack_reply(fashion_reply("\x90"s)));
    auto tiny = call("player_lookup", {{"query", "Reed"}}, options);
    ASSERT_TRUE(tiny.ok) << tiny.answer;
    EXPECT_EQ(tiny.answer, R"({"school_name":"Unknown","shot_img":"s","x":[]})");

    struct Case {
        const char* name;
        char element;
        const char* text; // of one element
    };
    // Answered nils are 5 bytes of text per byte.
    const Case cases[] = {{"empty maps", '\x80', "{}"}, {"empty arrays", '\x90', "[]"}, {"nils", '\xc0', "null"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hostile = msgpack_array_of(c.element, kLarge);
        // Answered: in the profile.
        services.script(search, msgpack_reply(search_reply(hostile)));
        services.script(fashion, msgpack_reply(fashion_reply("\x90"s)));
        auto r = call("player_lookup", {{"query", "Reed"}}, options);
        ASSERT_TRUE(answered(r));
        ASSERT_TRUE(r.ok) << r.answer.substr(0, 200);
        const std::string head = R"({"school_name":"Unknown","shot_img":"s","x":[)";
        const std::string prefix = head + c.text + ",";
        EXPECT_EQ(r.answer.substr(0, prefix.size()), prefix);
        EXPECT_EQ(r.answer.size(), head.size() + kLarge * (std::strlen(c.text) + 1) + 1);
        EXPECT_LE(added_per_byte(r, tiny, hostile.size()), kMaxPerByte);
        // Skipped: in the fashion reply, and under a key of the search reply
        // that is not read.
        services.script(search, msgpack_reply("\x83\xa1y"s + hostile + search_reply("\x90"s).substr(1)));
        services.script(fashion, msgpack_reply(fashion_reply(hostile)));
        r = call("player_lookup", {{"query", "Reed"}}, options);
        ASSERT_TRUE(answered(r));
        EXPECT_EQ(r.answer, tiny.answer);
        EXPECT_LE(added_per_byte(r, tiny, 2 * hostile.size()), kMaxPerByte);
    }
    // A long key and one key repeated, both in the profile.
    const std::string long_key = "\x81"s + msgpack_text(std::string(kLarge, 'k')) + "\x01"s;
    std::string repeated = "\xdf"s;
    const std::size_t pairs = kLarge / 3;
    for (int shift = 24; shift >= 0; shift -= 8)
        repeated += static_cast<char>((pairs >> shift) & 0xff);
    for (std::size_t i = 0; i < pairs; ++i)
        repeated += "\xa1" "a\x00"s;
    for (const std::string* hostile : std::vector<const std::string*>{&long_key, &repeated}) {
        services.script(search, msgpack_reply(search_reply(*hostile)));
        services.script(fashion, msgpack_reply(fashion_reply("\x90"s)));
        auto r = call("player_lookup", {{"query", "Reed"}}, options);
        ASSERT_TRUE(answered(r));
        ASSERT_TRUE(r.ok) << r.answer.substr(0, 200);
        if (hostile == &repeated)
            EXPECT_EQ(r.answer, R"({"school_name":"Unknown","shot_img":"s","x":{"a":0}})");
        else
            EXPECT_EQ(r.answer, R"({"school_name":"Unknown","shot_img":"s","x":{")" + std::string(kLarge, 'k') + R"(":1}})");
        EXPECT_LE(added_per_byte(r, tiny, hostile->size()), kMaxPerByte) << (hostile == &repeated ? "repeated key" : "long key");
    }
}

TEST_F(ReaderBounds, StoredFilesCostAtMostTwentyTimesTheirSize)
{
    // Under the 8 MiB limit of the stores.
    const std::size_t size = 8'000'000;
    const InvokeOptions options = bounded_options();
    const auto prefs = home.app_dir() / "checklist_prefs.json";
    std::filesystem::create_directories(home.app_dir() / "face_cache");

    std::ofstream(prefs, std::ios::binary) << "[]";
    auto tiny = call("get_checklist_prefs", json::object(), options);
    ASSERT_TRUE(tiny.ok) << tiny.answer;
    const std::string maps = json_array_of("{}", size);
    std::ofstream(prefs, std::ios::binary) << maps;
    auto r = call("get_checklist_prefs", json::object(), options);
    ASSERT_TRUE(answered(r));
    ASSERT_TRUE(r.ok) << r.answer.substr(0, 200);
    EXPECT_TRUE(r.answer == maps);
    EXPECT_LE(added_per_byte(r, tiny, maps.size()), kMaxPerByte);

    // A face record whose unknown key holds the bulk: ignored with its value.
    const auto record = [](const std::string& x) {
        return R"({"plan_id":"ART1","x":)" + x + R"(,"author_name":"a","face_code":"c","image_url":"u"})";
    };
    const auto file = home.app_dir() / "face_cache" / "ART1.json";
    std::ofstream(file, std::ios::binary) << record("[]");
    tiny = call("get_face_from_cache", {{"planId", "ART1"}}, options);
    ASSERT_TRUE(tiny.ok) << tiny.answer;
    EXPECT_EQ(tiny.answer, R"({"plan_id":"ART1","author_name":"a","face_code":"c","image_url":"u","timestamp":0})");
    for (const std::string& bulk : {maps, json_array_of("[]", size), json_array_of("null", size)}) {
        std::ofstream(file, std::ios::binary) << record(bulk);
        r = call("get_face_from_cache", {{"planId", "ART1"}}, options);
        ASSERT_TRUE(answered(r));
        EXPECT_EQ(r.answer, tiny.answer);
        EXPECT_LE(added_per_byte(r, tiny, bulk.size()), kMaxPerByte);
    }
}

// Arguments of about 8 MB with the bulk X where a command skips it (under a
// key it does not read, also inside a record), where it reads an array
// element by element, and where it keeps the value whole: each call against
// the same call with X = [], both started while this process holds only the
// one shape (a child's peak counts what it was forked from).
TEST_F(ReaderBounds, CommandArgumentsOfEveryShapeCostAtMostTwentyTimesTheirSize)
{
    struct Shape {
        const char* name;
        std::function<std::string()> make;
        bool fits_the_store; // its pretty text is within the checklist's limit
    };
    const Shape shapes[] = {
        {"empty objects", [] { return json_array_of("{}", kLarge); }, false},
        {"empty arrays", [] { return json_array_of("[]", kLarge); }, false},
        {"nulls", [] { return json_array_of("null", kLarge); }, false},
        {"empty strings", [] { return json_array_of(R"("")", kLarge); }, false},
        {"one key repeated", [] { return repeated_key_object(kLarge); }, true},
        {"64 KiB keys", [] { return long_keys_object(kLarge); }, false},
    };
    const std::string record = R"("plan_id":"ART1","author_name":"a","face_code":"c","image_url":"u")";
    const std::string timer = R"("id":"t","label":"l","shortLabel":"s","icon":"i","schedule":{"type":"daily","hour":1,"minute":2})";
    struct Case {
        const char* command;
        std::function<std::string(const std::string&)> args;
        // The answer for a shape; empty: any "invalid args" answer of the command.
        std::function<std::string(const Shape&)> answer;
        // What the call kept, looked at after it.
        std::function<void(const Shape&)> check = {};
    };
    const auto same = [](const char* answer) { return [answer](const Shape&) { return std::string(answer); }; };
    const Case cases[] = {
        {"get_face_from_cache", [](const std::string& x) { return R"({"x":)" + x + R"(,"planId":"ART1"})"; }, same("null")},
        {"save_face_to_cache", [&](const std::string& x) { return R"({"metadata":{)" + record + R"(,"x":)" + x + "}}"; },
         same(R"("Offline cache is disabled in settings")")},
        {"update_settings",
         [](const std::string& x) {
             return R"({"settings":{"cache":{"clear_cache":true,"x":)" + x
                    + R"(,"cache_size_limit_mb":7,"offline_save_face_codes":false},"general":{"dense_mode":true}}})";
         },
         same("null"),
         [&](const Shape&) {
             EXPECT_NE(read_text(home.app_dir() / "config.toml").find("dense_mode = true"), std::string::npos);
         }},
        {"calculate_timer_states", [&](const std::string& x) { return R"({"timers":[{)" + timer + R"(,"x":)" + x + "}]}"; },
         {}},
        {"update_notification_settings",
         [&](const std::string& x) {
             return R"({"payload":{"global_enabled":false,"x":)" + x + R"(,"timers":[{)" + timer + R"(}],"enabled_ids":[]}})";
         },
         same("null")},
        {"calculate_timer_states", [](const std::string& x) { return R"({"timers":)" + x + "}"; }, {}},
        // Stored whole, as long as its pretty text is within the store's limit.
        {"save_checklist_prefs", [](const std::string& x) { return R"({"prefs":)" + x + "}"; },
         [](const Shape& shape) {
             return std::string(shape.fits_the_store ? "null" : R"x("IO error: File too large (os error 27)")x");
         },
         [&](const Shape& shape) {
             if (shape.fits_the_store)
                 EXPECT_EQ(read_text(home.app_dir() / "checklist_prefs.json"), "{\n  \"a\": 0\n}");
         }},
    };
    const InvokeOptions options = bounded_options();
    for (const auto& shape : shapes) {
        const std::string text = shape.make();
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{} in {}", shape.name, c.args("X")));
            auto tiny = invoke(home.path(), c.command, c.args("[]"), options);
            ASSERT_TRUE(answered(tiny));
            const std::string args = c.args(text);
            auto r = invoke(home.path(), c.command, args, options);
            ASSERT_TRUE(answered(r));
            if (c.answer) {
                EXPECT_EQ(r.answer, c.answer(shape)) << r.answer.substr(0, 200);
            } else if (r.ok) {
                EXPECT_EQ(r.answer.rfind(R"([{"id":"t",)", 0), 0u) << r.answer.substr(0, 200);
            } else {
                EXPECT_EQ(text_of(r).rfind(fmt::format("invalid args `timers` for command `{}`: ", c.command), 0), 0u)
                    << r.answer.substr(0, 200);
            }
            EXPECT_LE(added_per_byte(r, tiny, args.size()), kMaxPerByte);
            if (c.check)
                c.check(shape);
        }
    }
}
