// Where the web view may go, and the page's ways out: the opener, the
// file-save dialog, downloads and script dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "window/page.h"

namespace vesper::test {

namespace fs = std::filesystem;

TEST(Navigation, MainFrameStaysOnTheApplicationPage)
{
    TempDir data;
    LoopbackSite site;
    // The script receives the outside site's origin as "outside", so it has a real address to try
    // to leave for; every item it reports, except the two counters below, must be the application
    // page.
    auto run = run_page(data.path(), "navigation.js", {.args = {{"outside", site.origin()}}});
    ASSERT_TRUE(run.result) << run.describe();
    for (const auto& [name, uri] : run.result->items()) {
        if (name == "windowOpenReturned" || name == "newWindows")
            continue;
        // The page's hash router may add a fragment.
        const std::string address = uri;
        EXPECT_EQ(address.substr(0, address.find('#')), "app://localhost/index.html") << name;
    }
    // window.open must hand back null and no second window may have been counted.
    EXPECT_EQ((*run.result)["windowOpenReturned"], nullptr);
    EXPECT_EQ((*run.result)["newWindows"], 0);
}

TEST(Navigation, OpenerAndSaveDialog)
{
    TempDir data;
    // A default handler for outside addresses that records what it was given.
    const fs::path opened = data.path() / "opened.txt";
    PageOptions options;
    // The recorder is installed into options before the arguments are set and the page is run, so
    // each outside address the page hands off reaches it.
    install_url_recorder(data.path(), opened, options);

    const std::string save_path = (data.path() / "card.png").string();
    options.args = {{"savePath", save_path}};
    auto run = run_page(data.path(), "opener_dialogs.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    const auto& out = *run.result;
    EXPECT_EQ(out["openUrl"], nullptr);
    // A file URL is refused, and the page receives an error message that names the address rather
    // than the file being opened.
    EXPECT_NE(out["fileUrl"].get<std::string>().find("Not allowed to open url file:///etc/passwd"), std::string::npos);
    // The save dialog is offered the name "card.png"; the saved path must match the savePath
    // argument, and a cancelled save yields null.
    EXPECT_EQ(out["dialog"]["name"], "card.png");
    EXPECT_EQ(out["saved"], save_path);
    EXPECT_EQ(out["cancelled"], nullptr);

    // The handler runs detached; give it a moment.
    std::string recorded;
    // This polls at most 50 times, 100 ms apart (about five seconds), and stops once three
    // newline-terminated addresses have been written.
    for (int i = 0; i < 50 && std::count(recorded.begin(), recorded.end(), '\n') < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        recorded = file_text(opened);
    }
    EXPECT_NE(recorded.find("https://example.org/opened-by-command\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("mailto:someone@example.org\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("https://example.org/ctrl-click\n"), std::string::npos) << recorded;
    // No file: address may have reached the outside handler, even though the page tried one.
    EXPECT_EQ(recorded.find("file:"), std::string::npos) << recorded;
}

} // namespace vesper::test

namespace vesper::test {

namespace {

// Outside pages that start downloads and open dialogs from inside a frame.
constexpr const char* kDownloadFrame = R"html(<!doctype html><body><script>
const attached = document.createElement("a");
attached.href = "/attachment";
attached.download = "";
document.body.appendChild(attached);
attached.click();
// A flood of them, one from each of 150 frames of its own, which must not
// flood the log.
for (let i = 0; i < 150; ++i) {
    const child = document.createElement("iframe");
    child.srcdoc = "<body><script>const a = document.createElement('a');"
        + "a.href = URL.createObjectURL(new Blob(['#!/bin/sh'])); a.download = 'frame.sh';"
        + "document.body.appendChild(a); a.click();<\/script></body>";
    document.body.appendChild(child);
}
</script></body>)html";

// It runs alert, confirm and prompt in the outside frame and also in a fresh child iframe of its
// own, then posts the results to the parent as JSON with target "*", so the page can report them
// whatever its origin.
constexpr const char* kDialogFrame = R"html(<!doctype html><body><script>
const out = {
    alert: String(alert("frame alert")),
    confirm: confirm("frame confirm"),
    prompt: prompt("frame prompt", "typed"),
};
// A child frame of its own, whose window no page script has touched.
const child = document.createElement("iframe");
document.body.appendChild(child);
out.childConfirm = child.contentWindow.confirm("frame child confirm");
parent.postMessage(JSON.stringify(out), "*");
</script></body>)html";

// The outside site: /download.html, /attachment and /dialogs.html.
RoutedSite outside_site()
{
    // The server's routes are set up in this callback, and RoutedSite serves them for the length
    // of the test.
    return RoutedSite([](httplib::Server& server) {
        server.Get("/download.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kDownloadFrame, "text/html");
        });
        server.Get("/attachment", [](const httplib::Request&, httplib::Response& res) {
            // The attachment header forces a download named run.desktop; its body is 64 << 10 =
            // 65536 bytes of 'x'.
            res.set_header("Content-Disposition", "attachment; filename=\"run.desktop\"");
            res.set_content(std::string(64 << 10, 'x'), "application/octet-stream");
        });
        server.Get("/dialogs.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kDialogFrame, "text/html");
        });
    });
}


} // namespace

TEST(Navigation, WebEngineDownloadsAreRefused)
{
    TempDir data;
    RoutedSite site = outside_site();
    const fs::path home = data.path() / "home";
    const fs::path downloads = home / "Downloads";
    fs::create_directories(downloads);
    fs::create_directories(data.path() / "config");
    // Together with HOME below, this points the XDG download directory at home/Downloads, so a
    // download saved to the default folder would show up in the check on that folder.
    std::ofstream(data.path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    PageOptions options;
    options.args = {{"outside", site.origin()}};
    options.env["HOME"] = home.string();
    options.env["XDG_CONFIG_HOME"] = (data.path() / "config").string();
    // The elapsed time bounds how many log records the download refusals may produce.
    const auto started = std::chrono::steady_clock::now();
    auto run = run_page(data.path(), "downloads.js", options);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(run.result) << run.describe();
    EXPECT_EQ((*run.result)["settings"], "object");
    std::vector<std::string> written;
    // The whole temporary tree is searched by substring, so a renamed or partial file such as
    // "frame.sh.part" is caught too.
    for (const auto& entry : fs::recursive_directory_iterator(data.path()))
        for (const char* name : {"page.desktop", "frame.sh", "run.desktop"})
            if (entry.path().filename().string().find(name) != std::string::npos)
                written.push_back(entry.path().string());
    // The message is only built when the check fails, so front() is only called on a non-empty
    // vector.
    EXPECT_TRUE(written.empty()) << written.front();
    EXPECT_TRUE(fs::is_empty(downloads));
    const std::string log = file_text(data.app_dir() / "logs" / "Vesper.log");
    // The page's own first, then the frame's counted in summaries.
    EXPECT_NE(log.find("Refused a download of the web page: \"blob:app://localhost/"), std::string::npos) << log;
    std::size_t records = 0, named = 0, summarised = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // Only records from the shell::downloads target count.
        if (line.find("shell::downloads") == std::string::npos)
            continue;
        ++records;
        // "Refused " is 8 characters, so for "Refused 120 more downloads" stoul reads "120 more
        // downloads" and adds 120.
        if (auto at = line.find("Refused "); line.find(" more downloads") != std::string::npos)
            summarised += std::stoul(line.substr(at + 8));
        else
            ++named;
    }
    // At most one record a second, however long the frames took to load,
    // and every one of the 152 downloads named or counted.
    EXPECT_LE(records, static_cast<std::size_t>(seconds.count()) + 2) << log;
    // The 150 frame downloads alone must all be named or counted.
    EXPECT_GE(named + summarised, 150u) << log;
}

TEST(Navigation, OnlyThePagesOwnDocumentShowsDialogs)
{
    TempDir data;
    RoutedSite site = outside_site();
    auto run = run_page(data.path(), "script_dialogs.js", {.args = {{"outside", site.origin()}}});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& out = *run.result;
    // Refused: nothing shown, nothing handed back.
    EXPECT_EQ(out["outside"], nlohmann::json::parse(
                                  R"({"alert":"undefined","confirm":false,"prompt":null,"childConfirm":false})"));
    // A frame sharing the page's origin is refused as well: confirm gives false and prompt gives
    // null.
    EXPECT_EQ(out["sameOrigin"], nlohmann::json::parse(R"({"confirm":false,"prompt":null})"));
    // The page's own, answered OK by the harness.
    EXPECT_EQ(out["own"], nlohmann::json::parse(R"({"confirm":true,"prompt":"typed"})"));
    std::vector<std::string> texts;
    // Each "EVENT message-dialog " line on the process's output carries JSON. The comparison is
    // ordered, so exactly the page's three dialogs must appear, in the order shown.
    for (const auto& line : lines_after(run.process.out, "EVENT message-dialog "))
        texts.push_back(nlohmann::json::parse(line)["text"]);
    EXPECT_EQ(texts, (std::vector<std::string>{"own alert", "own confirm", "own prompt"})) << run.describe();
}

} // namespace vesper::test
