// An outside page in a frame of the app's page, playing the attacker:
// printing, clicking many links from one click, never yielding, allocating
// without end; and what the reloaded page finds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "window/page.h"

namespace vesper::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrintFrame = R"html(<!doctype html><body><script>
print();
setInterval(() => print(), 50);
parent.postMessage("printing", "*");
</script></body>)html";

// ?http=N&mailto=N&reenter=N: each real click clicks the N + N links, and
// the handler calls itself `reenter` times more.
constexpr const char* kLinksFrame = R"html(<!doctype html>
<style>html, body { margin: 0; width: 100%; height: 100%; }</style><body><script>
const params = new URLSearchParams(location.search);
const links = [];
const add = (href) => {
    const a = document.createElement("a");
    a.href = href;
    a.target = "_blank";
    document.body.appendChild(a);
    links.push(a);
};
for (let i = 0; i < Number(params.get("http")); ++i)
    add(location.origin + "/opened/" + i);
for (let i = 0; i < Number(params.get("mailto")); ++i)
    add("mailto:someone" + i + "@example.org");
let depth = 0;
document.addEventListener("click", (event) => {
    if (event.target.tagName === "A")
        return;
    for (const a of links)
        a.click();
    if (depth++ < Number(params.get("reenter"))) {
        document.body.dispatchEvent(new MouseEvent("click", { bubbles: true }));
        return;
    }
    depth = 0;
    parent.postMessage("clicked", "*");
});
parent.postMessage("ready", "*");
</script></body>)html";

constexpr const char* kSpinFrame = "<!doctype html><body><script>for (;;) {}</script></body>";

// Yields between blocks, so that the engine's own measurement runs (a loop
// that never yields is the spinning frame's case).
constexpr const char* kGrowFrame = R"html(<!doctype html><body><script>
const kept = [];
setInterval(() => {
    const block = new Uint8Array(32 << 20);
    for (let i = 0; i < block.length; i += 4096)
        block[i] = 1;
    kept.push(block);
}, 20);
</script></body>)html";

RoutedSite attacker_site()
{
    return RoutedSite([](httplib::Server& server) {
        for (const auto& [path, body] : {std::pair{"/print.html", kPrintFrame}, std::pair{"/links.html", kLinksFrame},
                                         std::pair{"/spin.html", kSpinFrame}, std::pair{"/grow.html", kGrowFrame}})
            server.Get(path, [body](const httplib::Request&, httplib::Response& res) {
                res.set_content(body, "text/html");
            });
    });
}

// The log's lines that hold `text`.
std::vector<std::string> log_lines(const TempDir& data, const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream lines(file_text(data.app_dir() / "logs" / "Vesper.log"));
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

// How many events the lines of `data`'s log tell of: one for each line
// with `single`, and the count of each summary line ("<summary> 12 more").
std::size_t events(const TempDir& data, const std::string& single, const std::string& summary)
{
    std::size_t total = log_lines(data, single).size();
    for (const auto& line : log_lines(data, summary + " "))
        if (line.find(" more ") != std::string::npos)
            total += std::stoul(line.substr(line.find(summary) + summary.size() + 1));
    return total;
}

// No desktop files but the test's own: the system's data folders are
// replaced by one that holds only GLib's settings schemas.
void hide_system_handlers(const TempDir& data, PageOptions& options)
{
    const fs::path folder = data.path() / "system-data";
    fs::create_directories(folder);
    fs::create_directory_symlink("/usr/share/glib-2.0", folder / "glib-2.0");
    options.env["XDG_DATA_DIRS"] = folder.string();
}

} // namespace

TEST(OutsideContent, FramesNeverPrint)
{
    TempDir data;
    RoutedSite site = attacker_site();
    auto run = run_page(data.path(), "outside_print.js", {.args = {{"outside", site.origin()}}});
    ASSERT_TRUE(run.result) << run.describe();
    // No print dialog came up, and the page's timer ran on.
    EXPECT_EQ((*run.result)["toplevels"], 1) << run.describe();
    EXPECT_GT((*run.result)["ticksWhilePrinting"].get<int>(), 0);
    // About 120 requests in 3 s, in a few records a second apart.
    const auto records = log_lines(data, "shell::print");
    EXPECT_FALSE(records.empty());
    EXPECT_LE(records.size(), 8u) << records.size();
    EXPECT_GE(events(data, "Refused a print request", "Refused"), 20u);
}

// A map site in the Map page's frame that prints every 50 ms: no request
// leaves the frame (no record of a refused print; the app's timers and main
// loop never held), while the site keeps its origin, storage, full screen,
// forms and the links the user clicks.
TEST(OutsideContent, MapFrameKeepsWhatItsSitesNeedButNeverHoldsThePage)
{
    RoutedSite site([](httplib::Server& server) {
        server.Get("/map.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"html(<!doctype html>
<style>html, body { margin: 0; height: 100%; } a { display: block; height: 100%; }</style>
<body><form id="form" action="/map.html"><input name="sent" value="yes"></form>
<a id="link" href="/opened" target="_blank">open</a><script>
document.getElementById("link").href = location.origin + "/opened";
let calls = 0;
const printing = () => {
    print();
    ++calls;
};
printing();
setInterval(printing, 50);
let storage;
try {
    localStorage.setItem("mark", "kept");
    storage = localStorage.getItem("mark");
} catch (e) {
    storage = String(e);
}
addEventListener("message", (e) => {
    if (e.data === "submit")
        document.getElementById("form").submit();
    else
        e.source.postMessage(JSON.stringify({ origin: location.origin, storage, fullscreen: document.fullscreenEnabled,
                                              sent: new URLSearchParams(location.search).get("sent"), calls }), "*");
});
</script></body>)html",
                            "text/html");
        });
    });
    TempDir data;
    const fs::path opened = data.path() / "opened.txt";
    PageOptions options{.args = {{"site", site.origin()}}};
    install_url_recorder(data.path(), opened, options);
    hide_system_handlers(data, options);
    auto run = run_page(data.path(), "map_frame.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;

    EXPECT_EQ(r["inside"]["origin"], site.origin());
    EXPECT_EQ(r["inside"]["storage"], "kept");
    EXPECT_EQ(r["inside"]["fullscreen"], true);
    EXPECT_EQ(r["submitted"], "yes");
    for (int i = 0; i < 50 && file_text(opened).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(file_text(opened), site.origin() + "/opened\n");

    // Every call ends in the frame, shown or kept behind another page: none
    // reaches the shell, and the page's timer and the main loop run on.
    EXPECT_TRUE(log_lines(data, "shell::print").empty()) << file_text(data.app_dir() / "logs" / "Vesper.log");
    for (const char* where : {"shown", "kept"}) {
        SCOPED_TRACE(where);
        EXPECT_GE(r[where]["calls"].get<int>(), 20) << r.dump();
        EXPECT_LT(r[where]["worstTimerGapMs"].get<int>(), 1000) << r.dump();
        EXPECT_LT(r[where]["stalls"]["worstMs"].get<double>(), 1000) << r.dump();
    }
    EXPECT_EQ(r["toplevels"], 1);
}

TEST(OutsideContent, OneClickOpensAtMostOneLink)
{
    struct Case {
        const char* name;
        const char* links; // the frame's query
        int clicks;
        std::size_t clicked_links; // by the frame's script, in all
    };
    for (const Case& c : {Case{"forty links", "http=40", 2, 80}, Case{"re-entering handler", "http=4&reenter=80", 1, 324},
                          Case{"mail links", "mailto=20", 1, 20}}) {
        SCOPED_TRACE(c.name);
        TempDir data;
        RoutedSite site = attacker_site();
        const fs::path opened = data.path() / "opened.txt";
        PageOptions options{.args = {{"outside", site.origin()}, {"links", c.links}, {"clicks", c.clicks}}};
        install_url_recorder(data.path(), opened, options);
        hide_system_handlers(data, options);
        auto run = run_page(data.path(), "outside_links.js", options);
        ASSERT_TRUE(run.result) << run.describe();
        EXPECT_EQ((*run.result)["clicked"], c.clicks);
        // The handler runs detached; what it was given has arrived by now,
        // and nothing more comes.
        std::string recorded;
        for (int i = 0; i < 50 && std::count(recorded.begin(), recorded.end(), '\n') < c.clicks; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            recorded = file_text(opened);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        recorded = file_text(opened);
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), c.clicks) << recorded;
        // The others dropped, told of in a few records.
        EXPECT_EQ(events(data, "Did not open a link of the web page", "Did not open"), c.clicked_links - c.clicks);
        EXPECT_LE(log_lines(data, "shell::navigation").size(), 8u);
    }
}

TEST(OutsideContent, LinkFloodWithoutAHandlerKeepsTheLog)
{
    TempDir data;
    RoutedSite site = attacker_site();
    // No default handler for anything: every launch would fail.
    fs::create_directories(data.path() / "config");
    PageOptions options{.args = {{"outside", site.origin()}, {"links", "http=200&mailto=200"}, {"clicks", 3}}};
    options.env["XDG_CONFIG_HOME"] = (data.path() / "config").string();
    hide_system_handlers(data, options);
    auto run = run_page(data.path(), "outside_links.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    const std::string log = file_text(data.app_dir() / "logs" / "Vesper.log");
    // 1200 links refused or failed, in a few lines; the start of the log stays.
    EXPECT_LT(log.size(), 20000u);
    EXPECT_LE(log_lines(data, "shell::navigation").size(), 12u) << log;
    EXPECT_EQ(events(data, "Failed to open a link:", "Failed to open"), 3u) << log;
    EXPECT_EQ(events(data, "Did not open a link of the web page", "Did not open"), 1197u) << log;
}

TEST(OutsideContent, FrozenOrBloatedFrameEndsItsWebProcessAndThePageComesBack)
{
    struct Case {
        const char* frame;
        const char* reason; // in the record of the end
        bool dialog;        // a save dialog open (a modal one takes the clicks)
    };
    for (const Case& c : {Case{"spin.html", "the program ended it", false},
                          Case{"grow.html", "it exceeded the memory limit", true}}) {
        SCOPED_TRACE(c.frame);
        TempDir data;
        RoutedSite site = attacker_site();
        PageOptions options{.args = {{"outside", site.origin()},
                                     {"frame", c.frame},
                                     {"dialog", c.dialog},
                                     {"savePath", (data.path() / "card.png").string()}},
                            .env = {{"VESPER_TEST_WEB_MEMORY_MB", "400"}},
                            .script_timeout_seconds = 90};
        auto run = run_page(data.path(), "outside_freeze.js", options);
        ASSERT_TRUE(run.result) << run.describe();
        const auto& out = *run.result;
        EXPECT_EQ(out["run"], 1) << run.describe();
        ASSERT_EQ(lines_after(run.process.out, "EVENT web-process-terminated ").size(), 1u) << run.describe();
        EXPECT_FALSE(log_lines(data, std::string("The web process ended (") + c.reason + ")").empty());
        // Back on the route it showed, with a word of why.
        EXPECT_EQ(out["hash"], "#/timers");
        EXPECT_EQ(out["notice"], "The page stopped working and was loaded again.");
        // The old page's dialog went with it; its parts too.
        EXPECT_EQ(out["dialogOpen"], false);
        EXPECT_EQ(out["large"], "saved");
    }
}

} // namespace vesper::test
