// The real window and web view: what the user sees and what the page can do.
#include <gtest/gtest.h>

#include <fstream>

#include "window/page.h"

namespace vesper::test {

TEST(Window, AppearsWithTitleSizeAndPage)
{
    TempDir data;
    auto run = run_page(data.path(), "window_appears.js");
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
