// Calls against services that stop answering, floods of such calls, and the
// bound on the transfers open at once.
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "fake_services/sample_data.h"
#include "modules/cache/image_cache.h"
#include "platform/transfer_slots.h"
#include "services_fixture.h"

using namespace vesper::test;
using vesper::fake::HttpsServer;
using vesper::fake::RecordedRequest;
using vesper::fake::ScriptedReply;
using vesper::fake::Transport;
using vesper::http::detail::TransferSlots;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kNoAnswer = "Network error: error sending request: no answer from 127.0.0.1 within 1 s";

class StalledServices : public ServicesTest {
protected:
    // Connections are made (the connect time-out stays long, so a busy
    // machine's slow handshake is no failure); the replies stall.
    StalledServices() { env["VESPER_HTTP_STALL_TIMEOUT_S"] = "1"; }
};

// The hard descriptor limit a child may be given, at most `wanted`.
rlim_t hard_limit_at_most(rlim_t wanted)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return std::min(limit.rlim_max, wanted);
}

json favourite()
{
    return {{"metadata", {{"plan_id", "ART10001"}, {"author_name", "Mist"}, {"face_code", "ART10001"},
                          {"image_url", "https://127.0.0.1/p.jpg"}}}};
}

} // namespace

TEST_F(StalledServices, EveryCallEndsWithWhatRanOut)
{
    for (const char* path : {"/flk/face_community/get_face_plan_data", "/file/4a7b", "/flk/find_people/by_number_id",
                             "/7c0e93b5a1f84d62/dress/face/plan", "/pictures/plan-10001.jpg"})
        services.hold(path);
    auto stalled = ScriptedReply::bytes(std::string(100000, 'j'), "image/jpeg");
    stalled.stall_after = 50; // curl averages over five seconds: a small piece keeps this short
    services.script("/stalled.jpg", stalled);
    // The player is found, but the fashion service never answers: the shot is left out.
    services.hold("/flk/fashion_service/get_fashion_plan");

    const std::string picture = services.picture_url("plan-10001.jpg");
    const json share = {{"planId", "ART10001"}, {"name", "n"}, {"pictureUrl", picture}};
    struct Case {
        const char* name;
        json args;
        std::string answer; // the error's text, or a member of a good answer
        std::string record; // "[target][ERROR] text" prefix of the command's record
    };
    const Case cases[] = {
        {"fetch_plan", {{"planId", "ART10001"}}, kNoAnswer, "[vesper_lib::api::face][ERROR] Failed to fetch ART plan 10001: "},
        {"fetch_plan", {{"planId", "4a7b"}}, kNoAnswer, "[vesper_lib::api::face][ERROR] Failed to fetch face file 4a7b: "},
        {"fetch_plan_and_copy", {{"planId", "ART10001"}}, kNoAnswer, "[vesper_lib::api::face][ERROR] Failed to fetch ART plan"},
        {"player_lookup", {{"query", "67890"}}, kNoAnswer, "[vesper_lib::api::player][ERROR] Player lookup request failed"},
        {"community_faces", {{"tag", 0}, {"bodyType", -1}, {"recType", 1}, {"pageNum", 1}, {"pageSize", 12}}, kNoAnswer,
         "[vesper_lib::api::community][ERROR] Community faces request failed: "},
        {"download_and_cache_image", {{"url", picture}}, kNoAnswer,
         "[vesper_lib::api::image_cache][ERROR] Image cache download failed for "},
        {"download_and_cache_image", {{"url", url("/stalled.jpg")}},
         "Network error: error reading response body: the transfer from 127.0.0.1 stalled: "
         "less than 100 bytes a second for 1 s",
         "[vesper_lib::api::image_cache][ERROR] Failed to read image cache response bytes: "},
        {"generate_share_image", share, kNoAnswer, "[vesper_lib::api::share][ERROR] Failed to download image from "},
        {"save_share_image", [&] {
             json args = share;
             args["savePath"] = (home.path() / "card.png").string();
             return args;
         }(),
         kNoAnswer,
         "[vesper_lib::api::share][ERROR] Failed to download image from "},
        {"copy_share_image", share, kNoAnswer, "[vesper_lib::api::share][ERROR] Failed to download image from "},
        {"player_lookup", {{"query", "Mist"}}, "shot_img", "[vesper_lib::api::player][WARN] Fashion plan request failed: "
                                                            "error sending request: no answer from 127.0.0.1 within 1 s"},
    };
    // Side by side, each in a data folder of its own.
    std::vector<std::unique_ptr<TempDir>> homes;
    std::vector<InvokeResult> results(std::size(cases));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        homes.push_back(std::make_unique<TempDir>());
        threads.emplace_back([&, i] {
            results[i] = invoke(homes[i]->path(), cases[i].name, cases[i].args.dump(), {.env = env});
        });
    }
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto& r = results[i];
        SCOPED_TRACE(fmt::format("{} {}", c.name, c.args.dump()));
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << r.err;
        if (c.answer == "shot_img") {
            ASSERT_TRUE(r.ok) << r.answer;
            EXPECT_EQ(json::parse(r.answer)["shot_img"], nullptr);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(text_of(r), c.answer);
        }
        EXPECT_NE(read_log(homes[i]->path()).find(c.record), std::string::npos) << read_log(homes[i]->path());
        // Nothing of a picture is kept.
        const auto cache = homes[i]->app_dir() / "image_cache";
        EXPECT_TRUE(!fs::exists(cache) || fs::is_empty(cache));
    }
}

// Many more picture calls than descriptors, to a host that takes connections
// and never answers, in a process held to a usual desktop's 1,024.
TEST(TransferBound, AFloodOfStalledDownloadsLeavesRoomForEverythingElse)
{
    const rlim_t limit = hard_limit_at_most(1024);
    const auto bounds = TransferSlots::bounds_for_descriptors(limit);
    const std::size_t flood = limit + 76;
    HttpsServer dead([](const RecordedRequest&) { return ScriptedReply(); }, 0, 2, Transport::Silent);
    // A connect time-out long enough for a busy machine to fill every slot
    // for the host before the first connection gives up.
    // Another host, in the clear: a loopback connection to it is made at once.
    HttpsServer face([](const RecordedRequest&) { return ScriptedReply::json(R"({"code":0})"); }, 0, 1, Transport::Plain);
    TempDir home;
    InvokeOptions options;
    options.env = {{"XDG_DATA_HOME", home.path().string()},
                   {"VESPER_FACE_SERVICE", face.base_url()},
                   {"VESPER_HTTP_CONNECT_TIMEOUT_MS", "1000"}};
    options.descriptors_soft = limit;
    options.descriptors_hard = limit;
    options.timeout = std::chrono::seconds(120);
    auto r = run_program({VESPER_CALL_FLOOD_PATH, std::to_string(flood), dead.base_url() + "/p.jpg", "get_settings", "{}",
                          "save_favorite", favourite().dump(), "get_all_favorites", "{}", "fetch_plan",
                          R"({"planId":"ART1"})"},
                         options);
    ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
    const auto lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 6u) << r.out;
    // Made once the first picture call had given up, the four answered
    // while a thousand others were still waiting.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        ASSERT_TRUE(lines[i].starts_with("call "));
        auto name = lines[i].substr(5, lines[i].find(' ', 5) - 5);
        names.push_back(name);
        EXPECT_TRUE(lines[i].starts_with("call " + name + " ok "));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fetch_plan", "get_all_favorites", "get_settings", "save_favorite"}));
    EXPECT_EQ(lines[4], fmt::format("flood {} answered", flood));
    // Each ended with the connect time-out: the host took the connection and
    // never answered TLS (on a busy machine the program may not have seen
    // the connection made before its time ran out).
    std::size_t timed_out = 0;
    for (std::size_t i = 5; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::istringstream fields(lines[i]);
        std::string word, verdict, answer;
        std::size_t count = 0;
        fields >> word >> count >> verdict;
        std::getline(fields >> std::ws, answer);
        EXPECT_EQ(verdict, "err");
        const auto text = json::parse(answer).get<std::string>();
        if (text == "Network error: error sending request: no answer from 127.0.0.1 within 1 s" ||
            text == "Network error: error sending request: no connection to 127.0.0.1 within 1 s")
            timed_out += count;
    }
    EXPECT_EQ(timed_out, flood) << r.out;
    // The server sees a connection's end a moment after the program let it
    // go, so it may count a few more than the bound for one host; never the
    // total, which that bound lies below.
    EXPECT_LT(dead.peak_connections(), bounds.total);
    EXPECT_GE(dead.peak_connections(), bounds.per_host);
    // Every call got to connect and had its own time: waiting for its turn,
    // for seconds, counted for nothing.
    EXPECT_EQ(dead.connections(), flood);
}

TEST(TransferBound, ADescriptorShortageIsReportedAsOne)
{
    HttpsServer face([](const RecordedRequest&) { return ScriptedReply::json(R"({"code":0})"); }, 0, 1, Transport::Plain);
    TempDir home;
    InvokeOptions options;
    options.env = {{"XDG_DATA_HOME", home.path().string()}};
    auto r = run_program({VESPER_CALL_FLOOD_PATH, "--free-descriptors", "0", "1", face.base_url() + "/p.jpg"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.out, "flood 1 answered\nflood-answer 1 err "
                     "\"Network error: error sending request: Too many open files (os error 24)\"\n");
    EXPECT_EQ(face.connections(), 0u);
}

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOneAtStart)
{
    const rlim_t hard = hard_limit_at_most(4096);
    if (hard <= 256)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    vesper::fake::FakeServices services;
    TempDir home, certs;
    services.hold("/pictures/held.jpg");
    InvokeOptions options;
    options.env = services.environment(certs.path() / "ca.pem");
    options.env["XDG_DATA_HOME"] = home.path().string();
    options.descriptors_soft = 256;
    options.descriptors_hard = hard;
    BackgroundProgram program(
        {VESPER_INVOKE_PATH, "download_and_cache_image", json{{"url", services.picture_url("held.jpg")}}.dump()}, options);
    // Once its request has arrived the program is past its start.
    for (int i = 0; i < 500 && services.requests_to("/pictures/held.jpg").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(services.requests_to("/pictures/held.jpg").empty());
    std::ifstream limits(fmt::format("/proc/{}/limits", program.pid()));
    std::string line;
    while (std::getline(limits, line) && !line.starts_with("Max open files")) {
    }
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::uint64_t soft = 0, hard_seen = 0;
    fields >> soft >> hard_seen;
    EXPECT_EQ(hard_seen, hard) << line;
    EXPECT_EQ(soft, hard) << line;
}

TEST(TransferSlots, AdmitsInTurnWithinTheTotalAndEachHostsBound)
{
    TransferSlots slots({.total = 3, .per_host = 2});
    std::map<std::string, TransferSlots::Slot> open;
    std::vector<std::string> order;
    std::map<std::string, TransferSlots::Ticket> tickets;
    auto ask = [&](const std::string& name) {
        tickets[name] = slots.request(name.substr(0, 1), [&, name](TransferSlots::Slot slot) {
            open[name] = std::move(slot);
            order.push_back(name);
        });
    };
    auto close = [&](const std::string& name) {
        auto slot = std::move(open.at(name));
        open.erase(name);
        slot.reset(); // may admit the next, which lands in `open`
    };
    for (const char* name : {"a1", "a2", "a3", "b1", "b2", "c1"})
        ask(name);
    // a3 waits for its host; b2 and c1 for the total.
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "b1"}));
    EXPECT_EQ(slots.waiting(), 3u);

    close("a1"); // a3 asked first, and its host has room again
    EXPECT_EQ(order.back(), "a3");
    close("b1"); // b2 before c1
    EXPECT_EQ(order.back(), "b2");
    EXPECT_TRUE(slots.withdraw("c", tickets["c1"]));
    EXPECT_FALSE(slots.withdraw("a", tickets["a3"])); // admitted already
    close("a2");
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "b1", "a3", "b2"}));
    EXPECT_EQ(slots.open(), 2u);
    close("a3");
    close("b2");
    EXPECT_EQ(slots.open(), 0u);
    EXPECT_EQ(slots.waiting(), 0u);

    struct Sized {
        std::uint64_t descriptors;
        std::size_t total, per_host;
    };
    for (auto [descriptors, total, per_host] : {Sized{1024, 128, 96}, Sized{524288, 256, 192}, Sized{64, 8, 6}, Sized{4, 1, 1}}) {
        auto bounds = TransferSlots::bounds_for_descriptors(descriptors);
        EXPECT_EQ(bounds.total, total) << descriptors;
        EXPECT_EQ(bounds.per_host, per_host) << descriptors;
    }
}
