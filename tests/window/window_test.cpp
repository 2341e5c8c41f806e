// The real window and web view: what the user sees and what the page can do.
#include <gtest/gtest.h>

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
    EXPECT_EQ((*run.result)["location"], "app://localhost/index.html");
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
