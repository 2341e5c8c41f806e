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
    // The router may add its hash route.
    EXPECT_EQ((*run.result)["location"].get<std::string>().rfind("app://localhost/index.html", 0), 0u)
        << (*run.result)["location"];
    EXPECT_EQ((*run.result)["title"], "Zephra Toolkit");
    EXPECT_EQ((*run.result)["appMounted"], true);
    EXPECT_EQ(run.process.exit_code, 0);
}

} // namespace vesper::test
