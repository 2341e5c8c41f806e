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

    for (const auto& [name, reply] : result["refused"].items())
        expect_refused(reply, name.c_str());

    const auto& frame = result["frame"];
    EXPECT_EQ(frame["hasBridge"], false);
    EXPECT_EQ(frame["parentBridge"], "refused");
    if (frame["hasHandler"] == true) {
        expect_refused(frame["guessedKey"], "frame guessed key");
        expect_refused(frame["noKey"], "frame without key");
    }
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
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(out[i].dump());
        EXPECT_EQ(out[i]["ok"], expected[i].ok);
        const std::string text = out[i]["value"].is_string() ? out[i]["value"].get<std::string>() : out[i]["value"].dump();
        EXPECT_NE(text.find(expected[i].contains), std::string::npos);
        if (!expected[i].ok)
            EXPECT_EQ(out[i]["type"], "string");
    }
    // The rejection echoes the odd name byte for byte.
    EXPECT_EQ(out[10]["value"], "Command " + odd + " not found");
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
        ASSERT_EQ(value["hasHandler"], true);
        expect_refused(value["withKey"], "with the key");
        expect_refused(value["noKey"], "without a key");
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
    // A stall is the longest the main loop went without running a 50 ms timer.
    for (const char* phase : {"idle", "bigString", "bigObject", "burst", "intact", "ordered"}) {
        SCOPED_TRACE(phase + (": " + out[phase].dump()));
        ASSERT_TRUE(out[phase].is_object());
        EXPECT_LT(out[phase]["worstStallMs"].get<double>(), 1000.0);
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
