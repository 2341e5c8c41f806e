// The checklist store under the page's own overlapping saves.
#include <gtest/gtest.h>

#include "window/page.h"

namespace vesper::test {

TEST(ChecklistStore, OverlappingSavesLeaveOneDocumentWhole)
{
    TempDir data;
    constexpr int kRounds = 400;
    auto run = run_page(data.path(), "checklist_overlap.js", {.args = {{"rounds", kRounds}}, .script_timeout_seconds = 55});
    ASSERT_TRUE(run.result) << run.describe();
    EXPECT_EQ((*run.result)["brokenCount"], 0) << (*run.result)["broken"].dump();
    EXPECT_EQ((*run.result)["whole"], kRounds);
    // Nothing but the document is left beside it (the log, the settings and
    // the web view's own folder aside).
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(data.app_dir()))
        entries += e.path().filename() != "logs" && e.path().filename() != "config.toml"
                   && e.path().filename() != "webkit";
    EXPECT_EQ(entries, 1u);
}

} // namespace vesper::test
