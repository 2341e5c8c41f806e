// The command bridge in the real web view: who may call, and what arrives.
#include <gtest/gtest.h>

#include <fstream>

#include "window/page.h"

namespace vesper::test {

namespace {

void expect_refused(const nlohmann::json& reply, const char* what)
{
    ASSERT_TRUE(reply.is_string()) << what << ": " << reply.dump();
    std::string text = reply;
    EXPECT_TRUE(text.starts_with("0")) << what << ": " << text;
    EXPECT_NE(text.find("refused"), std::string::npos) << what << ": " << text;
}

} // namespace

TEST(Bridge, RefusesCallsWithoutTheKeyOrFromOutsideAndKeepsTheKeyHidden)
{
    TempDir data;
    const auto app_dir = data.app_dir();
    std::filesystem::create_directories(app_dir / "image_cache");
    std::ofstream(app_dir / "image_cache" / "pic.jpg") << "cached picture";
    LoopbackSite site;

    // An earlier launch, for its key.
    auto first = run_page(data.path(), "window_appears.js", {.env = {{"VESPER_TEST_KEY_FILE", (data.path() / "k1").string()}}});
    ASSERT_TRUE(first.result) << first.describe();
    const std::string stale_key = file_text(data.path() / "k1");
    ASSERT_EQ(stale_key.size(), 20u);
    std::filesystem::remove(app_dir / "config.toml");

    PageOptions options;
    options.env["VESPER_TEST_KEY_FILE"] = (data.path() / "k2").string();
    options.args = {{"staleKey", stale_key},
                    {"outside", site.origin()},
                    {"asset", "asset://localhost/" + std::string("%2F") + (app_dir / "image_cache" / "pic.jpg").string().substr(1)}};
    // The address must be fully encoded, as the page's converter does.
    std::string path = (app_dir / "image_cache" / "pic.jpg").string(), encoded;
    for (char c : path)
        encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    options.args["asset"] = "asset://localhost/" + encoded;
    auto run = run_page(data.path(), "bridge_refusals.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    const auto& result = *run.result;
    const std::string key = file_text(data.path() / "k2");
    ASSERT_EQ(key.size(), 20u);
    ASSERT_NE(key, stale_key);

    EXPECT_EQ(result["pageWorld"]["hasHandler"], false);
    ASSERT_EQ(result["refused"].size(), 5u) << result["refused"].dump();
    for (const auto& [name, reply] : result["refused"].items())
        expect_refused(reply, name.c_str());

    const auto& frame = result["frame"];
    EXPECT_EQ(frame["hasBridge"], false);
    EXPECT_EQ(frame["parentBridge"], "refused");
    EXPECT_EQ(frame["hasHandler"], false);
    // An outside page cannot read the application's files.
    EXPECT_EQ(frame["assetFetch"], "refused");
    EXPECT_EQ(frame["appFetch"], "refused");

    // The genuine call is answered; no refused call changed the settings.
    EXPECT_EQ(result["answered"]["settings"]["general"]["dense_mode"], false) << result["answered"].dump();
    EXPECT_EQ(result["answered"]["frozen"], true);
    EXPECT_EQ(result["exposed"]["bridgeEnumerable"], false);
    EXPECT_EQ(file_text(app_dir / "config.toml").find("dense_mode = true"), std::string::npos);

    // The key is nowhere the page or the logs can show.
    const std::string everywhere = result["exposed"].dump() + run.process.out + run.process.err
                                   + read_log(data.path()) + first.process.out + first.process.err;
    EXPECT_EQ(everywhere.find(key), std::string::npos);
    EXPECT_EQ(everywhere.find(stale_key), std::string::npos);
}

TEST(Bridge, ShellCommandsFollowThePermissionSetAndAnswersArriveIntact)
{
    TempDir data;
    const std::string odd = "</script><script>x()</script>\u2028\u2029\"'\\`${1}";
    // UTF-16 code units of an ASCII text, with 0xff standing for a lone
    // U+DC00 and 0xfe for a lone U+D800.
    auto units = [](std::string_view text) {
        nlohmann::json out = nlohmann::json::array();
        for (unsigned char c : text)
            out.push_back(c == 0xff ? 0xdc00 : c == 0xfe ? 0xd800 : c);
        return out;
    };
    nlohmann::json deep = nlohmann::json::array();
    for (int i = 0; i < 130; ++i)
        deep = nlohmann::json::array({deep});
    const nlohmann::json calls = nlohmann::json::array({
        {"plugin:window|is_maximized", nlohmann::json::object()},
        {"plugin:window|set_title", {{"title", "x"}}},
        {"plugin:clipboard-manager|write_text", {{"text", "x"}}},
        {"plugin:notification|notify", {{"title", "x"}}},
        {"plugin:fs|read_file", {{"path", "/etc/passwd"}}},
        {"plugin:app|version", nlohmann::json::object()},
        {"plugin:window|minimize", {{"label", "other"}}},
        {"plugin:window", nlohmann::json::object()},
        {"get_Settings", nlohmann::json::object()},
        {"get_settings ", nlohmann::json::object()},
        {odd, nlohmann::json::object()},
        {"get_settings", {{"unrelated", odd}}},
        // "get_settings" U+DC00 "tail": not valid UTF-16, so no command.
        {units("get_settings\xff" "tail"), nlohmann::json::object()},
        {units("get_settings\xfe"), nlohmann::json::object()},
        {"nope", nullptr},
        {"nope", nlohmann::json::array({1})},
        {"get_settings", nlohmann::json::array({1})},
        {"update_settings", nlohmann::json::array({1})},
        {"get_settings", {{"a", deep}}},
    });
    auto run = run_page(data.path(), "shell_commands.js", {.args = {{"calls", calls}}});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& out = *run.result;
    ASSERT_EQ(out.size(), calls.size());

    struct Expect {
        bool ok;
        std::string contains;
    };
    const Expect expected[] = {
        {true, "false"},
        {false, "plugin:window|set_title not allowed"},
        {false, "plugin:clipboard-manager|write_text not allowed"},
        {false, "plugin:notification|notify not allowed"},
        {false, "forbidden path: /etc/passwd"},
        {false, "plugin:app|version is not available"},
        {false, "window not found"},
        {false, "Command plugin:window not found"},
        {false, "Command get_Settings not found"},
        {false, "Command get_settings  not found"},
        {false, "Command " + odd + " not found"},
        {true, "\"dense_mode\":false"},
        {false, "Command get_settings\\udc00tail not found"},
        {false, "Command get_settings\\ud800 not found"},
        // The same answers as the command-line runner's.
        {false, "Command nope not found"},
        {false, "Command nope not found"},
        {false, "invalid args for command `get_settings`: invalid type: sequence, expected a JSON object"},
        {false, "invalid args for command `update_settings`: invalid type: sequence, expected a JSON object"},
        {false, "invalid args for command `get_settings`: "},
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(out[i].dump());
        EXPECT_EQ(out[i]["ok"], expected[i].ok);
        const std::string text = out[i]["value"].is_string() ? out[i]["value"].get<std::string>() : out[i]["value"].dump();
        EXPECT_NE(text.find(expected[i].contains), std::string::npos);
        if (!expected[i].ok)
            EXPECT_EQ(out[i]["type"], "string");
    }
    // The rejections echo the names as written.
    EXPECT_EQ(out[10]["value"], "Command " + odd + " not found");
    EXPECT_EQ(out[12]["value"], "Command get_settings\\udc00tail not found");
    EXPECT_EQ(out[13]["value"], "Command get_settings\\ud800 not found");
    EXPECT_NE(out[18]["value"].get<std::string>().find("128"), std::string::npos);
}

} // namespace vesper::test

namespace vesper::test {

TEST(Bridge, RefusesMainFramesOutsideTheApplicationEvenWithTheKey)
{
    TempDir data;
    LoopbackSite site;
    PageOptions options;
    options.env["VESPER_TEST_KEY_FILE"] = (data.path() / "key").string();
    // Each address in the main frame, with the navigation policy suspended.
    const std::vector<std::string> uris = {
        site.origin() + "/page.html",
        "app://localhost.evil/index.html",
        "app://LOCALHOST/index.html",
        "app://localhost./index.html",
        "app://localhost:8080/index.html",
        "app://user@localhost/index.html",
    };
    options.args = {{"uris", uris}};
    auto run = run_page(data.path(), "main_frame_visits.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    const auto& visits = (*run.result)["visits"];
    ASSERT_EQ(visits.size(), uris.size()) << run.result->dump();
    for (const auto& visit : visits) {
        SCOPED_TRACE(visit.dump());
        const auto& value = visit["value"];
        ASSERT_TRUE(value.is_object());
        // The main frame did reach the address.
        EXPECT_NE(visit["shown"].get<std::string>().rfind("app://localhost/", 0), 0u);
        // Only a document of the application's own origin gets the bridge
        // (WebKit drops the user part from the document's address).
        if (value["href"].get<std::string>().rfind("app://localhost/", 0) != 0)
            EXPECT_EQ(value["hasBridge"], false);
        else
            EXPECT_NE(value["viaBridge"].get<std::string>().find("Command call refused"), std::string::npos);
        // The page's world never has the handler; posts from the bridge's own
        // world are refused because of the page the main frame shows.
        EXPECT_EQ(value["hasHandler"], false);
        const auto& direct = visit["bridgeValue"];
        ASSERT_TRUE(direct.is_object());
        expect_refused(direct["withKey"], "with the key");
        EXPECT_NE(direct["withKey"].get<std::string>().find("application's page"), std::string::npos);
        expect_refused(direct["noKey"], "without a key");
    }
    EXPECT_EQ(file_text(data.app_dir() / "config.toml").find("dense_mode = true"), std::string::npos);
    const std::string key = file_text(data.path() / "key");
    ASSERT_EQ(key.size(), 20u);
    const std::string everywhere = run.process.out + run.process.err + read_log(data.path());
    EXPECT_EQ(everywhere.find(key), std::string::npos);
}

TEST(Bridge, HugeArgumentsAndBurstsAreSettledWithoutFreezingTheWindow)
{
    TempDir data;
    // Building and sending 2 x 64 MB takes the page a while.
    auto run = run_page(data.path(), "bridge_load.js", {.script_timeout_seconds = 150});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& out = *run.result;
    // A stall is the longest the main loop went without running a 50 ms
    // timer; counted in the main thread's processor time, so that a machine
    // too loaded to run the window promptly is not the program's fault.
    for (const char* phase : {"idle", "bigString", "bigObject", "burst", "intact", "ordered"}) {
        SCOPED_TRACE(phase + (": " + out[phase].dump()));
        ASSERT_TRUE(out[phase].is_object());
        EXPECT_LT(out[phase]["worstBusyMs"].get<double>(), 1000.0);
    }
    for (const char* big : {"bigString", "bigObject"}) {
        const auto& outcome = out[big]["outcome"];
        SCOPED_TRACE(outcome.dump());
        // Answered, or refused with an error text.
        if (outcome["ok"] == true)
            EXPECT_GT(outcome["bytes"].get<int>(), 0);
        else
            EXPECT_FALSE(outcome["error"].get<std::string>().empty());
    }
    const auto& burst = out["burst"]["outcome"];
    EXPECT_EQ(burst["settled"], 10000);
    EXPECT_EQ(burst["answered"], 10000) << burst.dump();
    EXPECT_EQ(out["intact"]["outcome"], true);
    EXPECT_EQ(out["ordered"]["outcome"], 7);
    EXPECT_EQ(out["after"]["ok"], true);
}

} // namespace vesper::test

namespace vesper::test {

TEST(Bridge, PageScriptsAndOutsideFramesHoldingTheKeyReachNothing)
{
    TempDir data;
    LoopbackSite site;
    PageOptions options;
    options.env["VESPER_TEST_KEY_FILE"] = (data.path() / "key").string();
    options.args = {{"outside", site.origin()}};
    auto run = run_page(data.path(), "bridge_attacks.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    const auto& out = *run.result;
    ASSERT_EQ(file_text(data.path() / "key").size(), 20u);

    // Setters, getters and replaced built-ins of the page saw traffic but
    // never the key, and every call still got its own answer.
    EXPECT_EQ(out["leakedKey"], false) << out["leakSample"];
    const auto& hooked = out["underHooks"];
    EXPECT_EQ(hooked["small"]["ok"], true) << hooked.dump().substr(0, 400);
    EXPECT_EQ(hooked["small"]["value"]["general"]["dense_mode"], false);
    EXPECT_EQ(hooked["inParts"]["ok"], true);
    EXPECT_EQ(hooked["unknown"]["value"], "Command nope not found");

    // The frame, given the real key, has no handler, no bridge and no way in
    // through the top window's messages; the page's calls still work.
    const auto& frame = out["frame"];
    EXPECT_EQ(frame["hasHandler"], false) << frame.dump();
    EXPECT_EQ(frame["parentBridge"], "refused");
    EXPECT_EQ(frame["heard"], 0);
    EXPECT_EQ(frame["dispatch"], "refused");
    EXPECT_EQ(out["after"]["ok"], true) << out["after"].dump();
    EXPECT_FALSE(std::filesystem::exists(data.app_dir() / "config.toml")
                 && file_text(data.app_dir() / "config.toml").find("dense_mode = true") != std::string::npos);
}

TEST(Bridge, FloodsOfRefusedPostsCannotWipeTheLog)
{
    TempDir data;
    std::filesystem::create_directories(data.app_dir() / "saved_faces");
    auto run = run_page(data.path(), "bridge_flood.js", {.script_timeout_seconds = 120});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& out = *run.result;
    EXPECT_EQ(out["earlier"], "General application error: Face code not found in offline storage");
    EXPECT_EQ(out["flood"], 20000);
    ASSERT_TRUE(out["huge"].is_string());
    EXPECT_TRUE(out["huge"].get<std::string>().starts_with("0")) << out["huge"].get<std::string>().substr(0, 200);
    EXPECT_EQ(out["after"], true);

    // The record written before the flood is still there, and the flood
    // left a few records that count the rest.
    const std::string log = read_log(data.path());
    EXPECT_NE(log.find("earlier-record-marker"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("more calls refused since the previous refusal record"), std::string::npos) << log.substr(0, 2000);
    EXPECT_LT(log.size(), 20000u);
}

} // namespace vesper::test
