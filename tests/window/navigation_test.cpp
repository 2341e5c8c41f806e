// Where the web view may go, and the page's ways out: the opener and the
// file-save dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "window/page.h"

namespace vesper::test {

namespace fs = std::filesystem;

TEST(Navigation, MainFrameStaysOnTheApplicationPage)
{
    TempDir data;
    LoopbackSite site;
    auto run = run_page(data.path(), "navigation.js", {.args = {{"outside", site.origin()}}});
    ASSERT_TRUE(run.result) << run.describe();
    for (const auto& [name, uri] : run.result->items()) {
        if (name == "windowOpenReturned" || name == "newWindows")
            continue;
        // The page's hash router may add a fragment.
        const std::string address = uri;
        EXPECT_EQ(address.substr(0, address.find('#')), "app://localhost/index.html") << name;
    }
    EXPECT_EQ((*run.result)["windowOpenReturned"], nullptr);
    EXPECT_EQ((*run.result)["newWindows"], 0);
}

TEST(Navigation, OpenerAndSaveDialog)
{
    TempDir data;
    // A default handler for outside addresses that records what it was given.
    const fs::path opened = data.path() / "opened.txt";
    const fs::path handler = data.path() / "record-url";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    fs::create_directories(data.path() / "applications");
    fs::create_directories(data.path() / "config");
    std::ofstream(data.path() / "applications" / "vesper-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << handler.string() << " %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n";
    std::ofstream(data.path() / "config" / "mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/http=vesper-test-browser.desktop\nx-scheme-handler/https=vesper-test-browser.desktop\n"
        << "x-scheme-handler/mailto=vesper-test-browser.desktop\nx-scheme-handler/tel=vesper-test-browser.desktop\n";

    const std::string save_path = (data.path() / "card.png").string();
    PageOptions options;
    options.args = {{"savePath", save_path}};
    options.env["XDG_CONFIG_HOME"] = (data.path() / "config").string();
    auto run = run_page(data.path(), "opener_dialogs.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    const auto& out = *run.result;
    EXPECT_EQ(out["openUrl"], nullptr);
    EXPECT_NE(out["fileUrl"].get<std::string>().find("Not allowed to open url file:///etc/passwd"), std::string::npos);
    EXPECT_EQ(out["dialog"]["name"], "card.png");
    EXPECT_EQ(out["saved"], save_path);
    EXPECT_EQ(out["cancelled"], nullptr);

    // The handler runs detached; give it a moment.
    std::string recorded;
    for (int i = 0; i < 50 && std::count(recorded.begin(), recorded.end(), '\n') < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        recorded = file_text(opened);
    }
    EXPECT_NE(recorded.find("https://example.org/opened-by-command\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("mailto:someone@example.org\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("https://example.org/ctrl-click\n"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("file:"), std::string::npos) << recorded;
}

} // namespace vesper::test
