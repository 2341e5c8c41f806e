// The real window and web view: what the user sees and what the page can do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <iostream>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "window/page.h"

namespace vesper::test {

TEST(Window, AppearsWithTitleSizeAndPage)
{
    TempDir data;
    // Drawn as on the user's desktop, with the engine's compositing.
    auto run = run_page(data.path(), "window_appears.js", {.unset = {"WEBKIT_DISABLE_COMPOSITING_MODE"}});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& state = (*run.result)["state"];
    EXPECT_EQ(state["title"], "Zephra Toolkit");
    EXPECT_EQ(state["width"], 800);
    EXPECT_EQ(state["height"], 600);
    EXPECT_EQ(state["decorated"], false);
    EXPECT_EQ(state["resizable"], true);
    EXPECT_EQ(state["icon"], nlohmann::json::array({32, 32}));
    const std::string location = (*run.result)["location"];
    EXPECT_EQ(location.substr(0, location.find('#')), "app://localhost/index.html");
    EXPECT_EQ((*run.result)["title"], "Zephra Toolkit");
    EXPECT_EQ((*run.result)["appMounted"], true);
    EXPECT_EQ(run.process.exit_code, 0);
}

} // namespace vesper::test

namespace vesper::test {

// The desktop's text scale makes the web view lay the page out in larger
// pixels: the window opens as much larger (within the screen's work area),
// and the shell keeps its controls inside it even when it is made small.
TEST(Window, LargeTextOpensTheWindowToHoldThePageAndKeepsItsControlsInside)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string screen; // empty: the test's own 1280 x 800
        nlohmann::json window;
        nlohmann::json viewport;
        nlohmann::json pages;
    };
    // The widest pages: grids, the timers' rows, the calculators' tables.
    const nlohmann::json pages = {"/", "/timers", "/checklist", "/faces", "/tools/martial-arts"};
    const Case cases[] = {
        // 1200 x 900 is taller than the work area.
        {"text at 1.5", {{"GDK_DPI_SCALE", "1.5"}}, "", {1200, 800}, {800, 533}, pages},
        {"text at 1.25", {{"GDK_DPI_SCALE", "1.25"}}, "", {1000, 750}, {800, 600}, {"/timers"}},
        // Four times the pixels to draw: the Timers page alone.
        {"text at 1.5 on a screen scaled 2", {{"GDK_DPI_SCALE", "1.5"}, {"GDK_SCALE", "2"}}, "2560x1600x24",
         {1200, 800}, {800, 533}, {"/timers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        auto run = run_page(data.path(), "large_text.js", {.args = {{"pages", c.pages}}, .env = c.env, .screen = c.screen});
        ASSERT_TRUE(run.result) << run.describe();
        const auto& r = *run.result;
        EXPECT_EQ(nlohmann::json({r["window"]["width"], r["window"]["height"]}), c.window);
        EXPECT_EQ(r["viewport"], c.viewport);
        const auto all_inside = nlohmann::json::array(
            {nlohmann::json::array({"Minimize", true}), nlohmann::json::array({"Toggle Maximize", true}),
             nlohmann::json::array({"Close", true})});
        ASSERT_EQ(r["pages"].size(), c.pages.size());
        for (const auto& [path, page] : r["pages"].items()) {
            SCOPED_TRACE(path);
            EXPECT_EQ(page["buttons"], all_inside);
            EXPECT_EQ(page["version"], true);
            EXPECT_EQ(page["documentOverflow"], 0);
            // At a fractional scale the scroll bar's width rounds by a pixel.
            EXPECT_LE(page["pageOverflow"].get<int>(), 1);
        }
        EXPECT_EQ(r["notifyMeInside"], true);
        // A window far below the page's minimum still shows its controls
        // and never scrolls sideways as a whole.
        EXPECT_LT(r["small"]["viewport"][0].get<int>(), 400);
        EXPECT_EQ(r["small"]["buttons"], all_inside);
        EXPECT_EQ(r["small"]["version"], true);
        EXPECT_EQ(r["small"]["documentOverflow"], 0);
    }
}

TEST(Window, TitleBarCommandsChangeTheRealWindow)
{
    if (!have_window_manager())
        GTEST_SKIP() << "no window manager on the display";
    TempDir data;
    auto run = run_page(data.path(), "window_controls.js");
    ASSERT_TRUE(run.report) << run.describe();
    const auto& steps = *run.report;
    EXPECT_EQ(steps["initiallyMaximized"], false);
    EXPECT_EQ(steps["maximized"], true);
    EXPECT_EQ(steps["isMaximized"], true);
    EXPECT_EQ(steps["restored"], true);
    EXPECT_EQ(steps["doubleClickMaximized"], true);
    EXPECT_NE(steps["dragWithoutPress"].get<std::string>().find("no pointer press"), std::string::npos);
    EXPECT_EQ(steps["minimized"], true);
    EXPECT_TRUE(run.window_closed) << run.describe();
    EXPECT_FALSE(run.result) << run.describe();
    EXPECT_EQ(run.process.exit_code, 0);
}

// A press on the title bar moves the window only once the pointer moves, so
// the window manager leaves the second press of a double click to the page.
TEST(Window, TitleBarDoubleClickTogglesMaximizationAndADragMovesTheWindow)
{
    if (!have_window_manager())
        GTEST_SKIP() << "no window manager on the display";
    TempDir data;
    // Quick clicks, whose release comes before the page's call to move, and
    // a slower one.
    const auto double_clicks = nlohmann::json::parse(
        R"([{"hold": 0, "gap": 60}, {"hold": 0, "gap": 150}, {"hold": 0, "gap": 250}, {"hold": 80, "gap": 120}])");
    auto run = run_page(data.path(), "title_bar_pointer.js",
                        {.args = {{"doubleClicks", double_clicks}, {"drag", {120, 80}}}});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    EXPECT_EQ(r["startMaximized"], false);
    ASSERT_EQ(r["doubleClicks"].size(), double_clicks.size());
    for (const auto& click : r["doubleClicks"]) {
        SCOPED_TRACE("held " + click["hold"].dump() + " ms, " + click["gap"].dump() + " ms apart");
        EXPECT_EQ(click["maximized"], true);
        EXPECT_EQ(click["restored"], true);
    }
    EXPECT_EQ(r["drag"]["moved"], nlohmann::json({120, 80})) << run.describe();
    EXPECT_EQ(r["drag"]["maximized"], false);
    EXPECT_EQ(r["drag"]["width"], 800);
}

} // namespace vesper::test

namespace vesper::test {

TEST(Window, StartUpFailuresEndTheProcessWithTheirMessage)
{
    TempDir data;
    std::ofstream(data.path() / "not-a-folder") << "x";
    // The log service cannot create its folder: the build stops.
    // GTK's own warnings may come first.
    auto blocked = run_page(data.path() / "not-a-folder", "window_appears.js");
    EXPECT_EQ(blocked.process.exit_code, 1) << blocked.describe();
    EXPECT_NE(blocked.process.err.find("Fatal: failed to run application: log: failed to create the log directory: "
                                      "Not a directory (os error 20)\n"),
              std::string::npos)
        << blocked.process.err;

    // No display at all.
    InvokeOptions headless;
    headless.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    headless.env["XDG_DATA_HOME"] = data.path().string();
    auto no_display = run_program({VESPER_WINDOW_HOST, std::string(VESPER_WINDOW_SCRIPTS) + "/window_appears.js"}, headless);
    EXPECT_EQ(no_display.exit_code, 1);
    EXPECT_NE(no_display.err.find("cannot open display"), std::string::npos) << no_display.err;
}

} // namespace vesper::test

namespace vesper::test {

namespace {

// An outside site whose /to-file sends the frame to a file: address.
RoutedSite redirecting_site()
{
    return RoutedSite([](httplib::Server& server) {
        server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname", 302);
        });
    });
}

std::string log_text(const TempDir& data) { return file_text(data.app_dir() / "logs" / "Vesper.log"); }

} // namespace

TEST(Window, PageComesBackAfterTheWebProcessEnds)
{
    RoutedSite site = redirecting_site();
    struct Case {
        const char* how;
        bool must_end; // whether the web process surely ends
    };
    for (const Case& c : {Case{"kill", true}, Case{"redirect", false}}) {
        SCOPED_TRACE(c.how);
        TempDir data;
        auto run = run_page(data.path(), "web_process_end.js",
                            {.args = {{"how", c.how}, {"times", 1}, {"outside", site.origin()}}});
        ASSERT_TRUE(run.result) << run.describe();
        const auto& out = *run.result;
        const std::string location = out["location"];
        EXPECT_EQ(location.substr(0, location.find('#')), "app://localhost/index.html");
        EXPECT_EQ(out["settingsAnswered"], true);
        const auto ends = lines_after(run.process.out, "EVENT web-process-terminated ");
        if (c.must_end || !ends.empty()) {
            EXPECT_EQ(out["run"], 1) << run.describe();
            ASSERT_EQ(ends.size(), 1u) << run.describe();
            EXPECT_NE(log_text(data).find("The web process ended (it crashed); loading the page again"),
                      std::string::npos)
                << log_text(data);
        }
        EXPECT_TRUE(lines_after(run.process.out, "EVENT message-dialog ").empty()) << run.describe();
        EXPECT_EQ(run.process.exit_code, 0);
    }
}

TEST(Window, RepeatedEndsStopReloadingAndTheDialogClosesTheWindow)
{
    TempDir data;
    auto run = run_page(data.path(), "web_process_end.js", {.args = {{"how", "kill"}, {"times", 10}}});
    // Three runs, three ends, no fourth load of the page.
    const auto runs = lines_after(run.process.out, "REPORT ");
    EXPECT_EQ(runs, (std::vector<std::string>{R"({"run":0})", R"({"run":1})", R"({"run":2})"})) << run.describe();
    EXPECT_EQ(lines_after(run.process.out, "EVENT web-process-terminated ").size(), 3u) << run.describe();
    const auto dialogs = lines_after(run.process.out, "EVENT message-dialog ");
    ASSERT_EQ(dialogs.size(), 1u) << run.describe();
    const auto dialog = nlohmann::json::parse(dialogs[0]);
    EXPECT_EQ(dialog["text"], "The page stopped working");
    EXPECT_NE(dialog["secondary"].get<std::string>().find("3 times within 30 seconds"), std::string::npos);
    // Its button closed the window, and the program ended.
    EXPECT_TRUE(run.window_closed) << run.describe();
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_NE(log_text(data).find("3 times within 30 s; the page is not loaded again"), std::string::npos)
        << log_text(data);
}

// Runs with fresh folders, the desktop's folders given or left to their
// defaults: the web engine's data and cache land in the program's own
// folders and nowhere else, and what the page stored in the first run is
// there in the next.
TEST(Window, WebEngineFilesStayInTheProgramsFoldersAndLastToTheNextRun)
{
    namespace fs = std::filesystem;
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "XDG_DATA_HOME and XDG_CACHE_HOME given" : "both empty: below HOME");
        TempDir root;
        const fs::path home = root.path() / "home";
        const fs::path runtime = root.path() / "run";
        const fs::path data_home = given ? root.path() / "data" : home / ".local" / "share";
        const fs::path cache_home = given ? root.path() / "cache" : home / ".cache";
        fs::create_directories(home);
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        PageOptions options{.env = {{"HOME", home.string()},
                                    {"XDG_CACHE_HOME", given ? cache_home.string() : ""},
                                    {"XDG_CONFIG_HOME", (root.path() / "config").string()},
                                    {"XDG_RUNTIME_DIR", runtime.string()}}};
        const fs::path data_env = given ? data_home : fs::path();

        options.args = {{"pick", "Mini View"}};
        auto first = run_page(data_env, "website_data.js", options);
        ASSERT_TRUE(first.result) << first.describe();
        EXPECT_EQ((*first.result)["shown"], nlohmann::json({"Medium View"}));
        if (given) {
            options.args = nlohmann::json::object();
            auto second = run_page(data_env, "website_data.js", options);
            ASSERT_TRUE(second.result) << second.describe();
            EXPECT_EQ((*second.result)["shown"], nlohmann::json({"Mini View"}));
        }

        const fs::path app_data = data_home / "com.brindle.zephra-face-converter";
        const fs::path app_cache = cache_home / "com.brindle.zephra-face-converter";
        const auto holds_files = [](const fs::path& folder) { return fs::is_directory(folder) && !fs::is_empty(folder); };
        EXPECT_TRUE(holds_files(app_data / "webkit"));
        EXPECT_TRUE(holds_files(app_cache));
        std::vector<std::string> data_entries;
        for (const auto& entry : fs::directory_iterator(data_home))
            data_entries.push_back(entry.path().filename().string());
        EXPECT_EQ(data_entries, std::vector<std::string>{"com.brindle.zephra-face-converter"});
        // Outside the program's folders (and the session's runtime folder)
        // nothing is the engine's storage or named after the program; the
        // graphics driver's shared shader cache may be there.
        const std::set<std::string> engine_names{"WebKitCache", "CacheStorage", "hsts-storage.sqlite", "localstorage",
                                                 "mediakeys",   "storage",      "databases",           "salt"};
        std::vector<std::string> strays;
        for (auto it = fs::recursive_directory_iterator(root.path()); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path& path = it->path();
            if (path == app_data || path == app_cache || path == runtime) {
                it.disable_recursion_pending();
                continue;
            }
            std::string name = path.filename().string();
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (engine_names.contains(name) || lower.find("vesper") != std::string::npos)
                strays.push_back(fs::relative(path, root.path()).string());
        }
        EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
    }
}

TEST(Window, WebEngineSandboxIsOnWhereBubblewrapCanStart)
{
    // What this machine allows: bubblewrap with the engine's namespaces.
    const bool can_start =
        std::filesystem::exists("/usr/bin/xdg-dbus-proxy")
        && run_program({"/usr/bin/bwrap", "--unshare-uts", "--unshare-pid", "--unshare-net", "--unshare-ipc",
                        "--unshare-user-try", "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc", "--dev",
                        "/dev", "--", "/bin/true"})
                   .exit_code
               == 0;
    std::cout << "bubblewrap can start the sandbox here: " << (can_start ? "yes" : "no") << std::endl;
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool sandboxed;
    };
    for (const Case& c : {Case{"as found", {}, can_start},
                          Case{"switched off", {{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}, false}}) {
        SCOPED_TRACE(c.name);
        TempDir data;
        auto run = run_page(data.path(), "web_processes.js", {.env = c.env});
        ASSERT_TRUE(run.result) << run.describe();
        EXPECT_EQ((*run.result)["settingsAnswered"], true);
        const auto& processes = (*run.result)["processes"];
        ASSERT_FALSE(processes.empty()) << run.describe();
        for (const auto& process : processes)
            EXPECT_EQ(process["sandboxed"], c.sandboxed) << processes;
        const std::string log = log_text(data);
        std::size_t warnings = 0;
        for (auto at = log.find("runs without its sandbox"); at != std::string::npos;
             at = log.find("runs without its sandbox", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, c.sandboxed ? 0u : 1u) << log;
    }
}

} // namespace vesper::test
