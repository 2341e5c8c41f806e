// The page shell in the real window: sidebar, status bar, kept pages, the
// title bar's window buttons and outside links.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "fake_services/fake_services.h"
#include "modules/cache/image_cache.h"
#include "window/page.h"

namespace vesper::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Finds the stop the script recorded under `name`; the first match wins.
const json& stop(const json& result, const std::string& name)
{
    for (const auto& s : result["stops"])
        if (s["name"] == name)
            return s;
    // A missing stop yields a null held in a static, so the returned reference stays valid and
    // callers can test is_null().
    static const json none;
    return none;
}

// Parent folders are created first, and the permissions then replace whatever the write left.
// Handlers pass owner_all so the script can run.
void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

} // namespace

TEST(PageShell, SidebarMarksTheItemOfTheExactPathAndTheStatusBarNamesThePage)
{
    TempDir data;
    auto run = run_page(data.path(), "shell_navigation.js");
    ASSERT_TRUE(run.result) << run.describe();
    const json& r = *run.result;

    struct Expected {
        const char* stop;
        const char* hash;
        json marked;
        const char* status;
    };
    // Each row gives the script's stop, the hash it landed on, the sidebar labels marked, and the
    // status bar's text. The martial-arts path marks none, because no item's path equals it
    // exactly.
    const Expected expected[] = {
        {"start", "#/", {"Dashboard"}, "Dashboard"},
        {"tools", "#/tools", {"Calculators"}, "Tools"},
        {"martial", "#/tools/martial-arts", json::array(), "Martial Arts"},
        {"map", "#/map", {"Map"}, "Map"},
        {"credits", "#/credits", {"Credits"}, "Credits"},
        {"free card", "#/", {"Dashboard"}, "Dashboard"},
        {"lookup card", "#/lookup", {"Player Lookup"}, "Lookup"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.stop);
        const json& s = stop(r, e.stop);
        ASSERT_FALSE(s.is_null()) << run.describe();
        EXPECT_EQ(s["hash"], e.hash);
        EXPECT_EQ(s["marked"], e.marked);
        EXPECT_EQ(s["status"], e.status);
    }
    // The hub alone shows its three cards; a calculator path adds its calculator below them.
    EXPECT_EQ(stop(r, "tools")["cards"], 3);
    EXPECT_EQ(stop(r, "tools")["calculators"], 0);
    EXPECT_EQ(stop(r, "martial")["cards"], 3);
    EXPECT_EQ(stop(r, "martial")["calculators"], 1);

    EXPECT_EQ(r["collapsed"]["toggle"], "Expand Sidebar");
    EXPECT_EQ(r["collapsed"]["width"], 64);
    EXPECT_EQ(r["collapsed"]["labels"], 0);
    EXPECT_EQ(r["expanded"]["toggle"], "Collapse Sidebar");
    EXPECT_EQ(r["expanded"]["width"], 224);
    // Eleven labels under four group headings, in sidebar order.
    EXPECT_EQ(r["expanded"]["labels"], json({"Dashboard", "Checklist", "Timers", "Face Fetcher", "Player Lookup", "Calculators",
                                             "Map", "Community Faces", "Saved Favorites", "Settings", "Credits"}));
    EXPECT_EQ(r["expanded"]["groups"], json({"PLATFORM", "TOOLS", "COMMUNITY", "CONFIG"}));
}

TEST(PageShell, APageLeftAndShownAgainKeepsItsInstanceAndState)
{
    TempDir data;
    auto run = run_page(data.path(), "shell_keeps_pages.js");
    ASSERT_TRUE(run.result) << run.describe();
    const json& r = *run.result;

    EXPECT_EQ(r["typed"]["total"], "107000");  // levels 31 to 35
    EXPECT_EQ(r["hub"]["calculators"], 0);
    // The martial-arts calculator is a different instance from the gear one, yet going back finds
    // the gear page itself with its typed "30" and total kept.
    EXPECT_EQ(r["martial"]["sameAsGear"], false);
    EXPECT_EQ(r["martial"]["total"], "522400");
    EXPECT_EQ(r["gearBack"]["samePage"], true);
    EXPECT_EQ(r["gearBack"]["from"], "30");
    EXPECT_EQ(r["gearBack"]["total"], "107000");
    EXPECT_EQ(r["gearBack"]["calculators"], 1);

    // The map page shown again is the same page, with its pressed button and chosen frame address.
    // The switched address differs, so the check cannot pass by chance, and only one map frame
    // exists.
    EXPECT_EQ(r["mapBack"]["samePage"], true);
    EXPECT_EQ(r["mapBack"]["pressed"], "chinese");
    EXPECT_EQ(r["mapBack"]["src"], r["mapChosen"]);
    EXPECT_NE(r["mapSwitched"], r["mapChosen"]);
    EXPECT_EQ(r["frames"], 1);
}

// A loopback site standing in for a map site: it counts how often its page is
// fetched, and the page remembers a mark as long as its document lives.
namespace {
// m_fetches is declared before m_site, so the counter exists before the server thread can run the
// handler. Destruction runs in reverse order, so the server stops before the counter goes.
class CountingSite {
public:
    CountingSite()
        : m_site([this](httplib::Server& server) {
            server.Get("/map.html", [this](const httplib::Request&, httplib::Response& res) {
                // Atomic because the handler runs on the server's thread while the test reads the
                // count on its own.
                ++m_fetches;
                res.set_content(R"html(<!doctype html><body><script>
let marked = false;
addEventListener("message", (e) => {
    if (e.data === "mark") marked = true;
    e.source.postMessage(JSON.stringify({ marked }), "*");
});
</script></body>)html",
                                "text/html");
            });
        })
    {
    }
    std::string origin() const { return m_site.origin(); }
    int fetches() const { return m_fetches; }

private:
    std::atomic<int> m_fetches{0};
    RoutedSite m_site;
};
} // namespace

TEST(PageShell, APageShownAgainKeepsItsFrameDocumentAndItsScrollPosition)
{
    CountingSite site;
    TempDir data;
    auto run = run_page(data.path(), "shell_keeps_frame_and_scroll.js", {.args = {{"site", site.origin()}}});
    ASSERT_TRUE(run.result) << run.describe();
    const json& r = *run.result;

    // The page replies with its mark to every message, and "mark" sets it. Seeing it still set
    // after returning shows the frame's document lived on.
    EXPECT_EQ(r["marked"], json({{"marked", true}}));
    EXPECT_EQ(r["mapBack"]["sameFrame"], true);
    EXPECT_EQ(r["mapBack"]["sameWindow"], true);
    EXPECT_EQ(r["mapBack"]["inside"], json({{"marked", true}}));
    EXPECT_EQ(r["mapBack"]["top"], 0);
    // One fetch in all: showing Map again did not reload its frame.
    EXPECT_EQ(site.fetches(), 1);

    // Each page keeps its own scroll position. Timers differs from Checklist, so a single shared
    // position would fail one of the checks.
    EXPECT_GT(r["checklist"]["left"].get<int>(), 100);
    EXPECT_EQ(r["checklist"]["back"], r["checklist"]["left"]);
    EXPECT_GT(r["timers"]["left"].get<int>(), 100);
    EXPECT_NE(r["timers"]["left"], r["checklist"]["left"]);
    EXPECT_EQ(r["timers"]["back"], r["timers"]["left"]);
}

TEST(PageShell, TitleBarButtonsMaximizeRestoreAndMinimizeTheWindow)
{
    // Maximize and minimize need a window manager, so without one the test is skipped rather than
    // failed.
    if (!have_window_manager())
        GTEST_SKIP() << "maximize and minimize need a window manager on the test display";
    TempDir data;
    auto run = run_page(data.path(), "shell_window_controls.js");
    ASSERT_TRUE(run.result) << run.describe();
    const json& r = *run.result;
    EXPECT_EQ(r["start"], json({{"maximized", false}, {"icon", "icon-maximize"}}));
    EXPECT_EQ(r["afterMaximize"]["maximized"], true);
    EXPECT_EQ(r["afterMaximize"]["icon"], "icon-restore");
    EXPECT_GT(r["afterMaximize"]["width"].get<int>(), 800);
    EXPECT_EQ(r["afterRestore"]["maximized"], false);
    EXPECT_EQ(r["afterRestore"]["icon"], "icon-maximize");
    // The restored width equals the starting 800, while maximized must be wider than that.
    EXPECT_EQ(r["afterRestore"]["width"], 800);
    EXPECT_EQ(r["iconified"], true);
}

TEST(PageShell, CloseButtonClosesTheWindowAndEndsTheProgram)
{
    TempDir data;
    auto run = run_page(data.path(), "shell_close.js");
    // The window closes before the script can print RESULT, so the title bar's facts arrive as a
    // REPORT, and no result is expected.
    ASSERT_TRUE(run.report) << run.describe();
    EXPECT_EQ((*run.report)["height"], 36);
    EXPECT_EQ((*run.report)["title"], "Z\nZephra Toolkit");
    EXPECT_EQ((*run.report)["buttons"], json({"Minimize", "Toggle Maximize", "Close"}));
    EXPECT_EQ((*run.report)["dragRegion"], true);
    EXPECT_TRUE(run.window_closed) << run.describe();
    EXPECT_FALSE(run.result) << run.describe();
    EXPECT_EQ(run.process.exit_code, 0) << run.describe();
}

TEST(PageShell, ClosingTheWindowMidDownloadLeavesNoTemporaryFile)
{
    TempDir data, certs;
    fake::FakeServices services;
    // Each stalled reply is 100000 bytes but stops after 1000, so its download stays unfinished
    // with a temporary file. The held picture waits until the watcher opens it.
    auto stalled = fake::ScriptedReply::bytes(std::string(100000, 'j'), "image/jpeg");
    stalled.stall_after = 1000;
    services.script("/stalled.jpg", stalled);
    auto release = services.hold("/pictures/plan-10001.jpg");
    constexpr int kStalled = 20;
    PageOptions options;
    options.env = services.environment(certs.path() / "ca.pem");
    json urls = json::array();
    for (int i = 0; i < kStalled; ++i)
        urls.push_back(services.base_url() + "/stalled.jpg?" + std::to_string(i));
    options.args = {{"urls", urls}, {"release", services.picture_url("plan-10001.jpg")}};

    const fs::path cache = data.app_dir() / "image_cache";
    // The error_code overload makes a missing cache folder count as 0 rather than throw; each
    // ".tmp" entry adds 1.
    auto temporary_files = [&] {
        int count = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(cache, ec))
            count += entry.path().extension() == ".tmp";
        return count;
    };
    std::atomic<int> seen{0};
    // Polls every 20 ms, up to 3000 times (about 60 s), until all 20 temporary files are seen at
    // once.
    std::thread watcher([&] {
        for (int i = 0; i < 3000 && seen < kStalled; ++i) {
            seen = temporary_files();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The hold is opened whether or not all 20 were seen, once the polling ends.
        release->open();
    });
    auto run = run_page(data.path(), "close_during_downloads.js", options);
    watcher.join();
    EXPECT_EQ(seen, kStalled);
    EXPECT_TRUE(run.window_closed) << run.describe();
    EXPECT_EQ(run.process.exit_code, 0) << run.describe();
    // After the close, no temporary file is left, yet the released picture was stored under its
    // cache name.
    EXPECT_EQ(temporary_files(), 0);
    EXPECT_TRUE(fs::exists(cache / vesper::image_cache_name(services.picture_url("plan-10001.jpg"))));
}

TEST(PageShell, OutsideLinkInANewWindowGoesToTheDesktopHandler)
{
    TempDir data;
    // A desktop handler for web addresses that writes down what it was given.
    const fs::path opened = data.path() / "opened.txt";
    // The handler lives under data/bin; its desktop entry goes in data/applications, which is
    // found through the XDG_DATA_HOME that run_page sets.
    const fs::path handler = data.path() / "bin" / "test-browser";
    write_file(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n",
               fs::perms::owner_all);
    write_file(data.path() / "applications" / "vesper-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + handler.string()
                   + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    write_file(data.path() / "config" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=vesper-test-browser.desktop\n"
               "x-scheme-handler/https=vesper-test-browser.desktop\n");

    PageOptions options;
    options.env["XDG_CONFIG_HOME"] = (data.path() / "config").string();
    auto run = run_page(data.path(), "shell_outside_link.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    const json& r = *run.result;
    EXPECT_EQ(r["target"], "_blank");
    // The page stayed on Credits and opened no frame, so the link left the app instead of loading
    // inside it.
    EXPECT_EQ(r["location"], "app://localhost/index.html#/credits");
    EXPECT_EQ(r["stillCredits"], true);
    EXPECT_EQ(r["frames"], 0);

    // The handler runs apart from the page, so its file is polled for up to 50 × 100 ms before it
    // is read.
    for (int i = 0; i < 50 && !fs::exists(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(read_text(opened), r["href"].get<std::string>() + "\n") << run.describe();
}

} // namespace vesper::test
