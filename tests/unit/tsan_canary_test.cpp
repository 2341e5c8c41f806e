// The suppressions must leave races in our own code visible: a planted
// hand-over race, where GLib reads a buffer a worker still writes, has to
// be reported by ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>

#include "support/invoke.h"

using namespace vesper::test;

TEST(ConcurrencyCanary, HandOverRaceIsReportedWithTheProjectsSuppressions)
{
#ifndef __SANITIZE_THREAD__
    GTEST_SKIP() << "needs a ThreadSanitizer build";
#endif
    constexpr int kReported = 66;
    InvokeOptions options;
    // The options of the tsan preset, with an exit status of our choosing.
    options.env["TSAN_OPTIONS"] = "history_size=7 detect_deadlocks=0 halt_on_error=1 exitcode=" +
                                  std::to_string(kReported) + " suppressions=" VESPER_SOURCE_DIR "/tests/tsan.supp";
    auto r = run_program({VESPER_TSAN_CANARY_PATH}, options);
    EXPECT_EQ(r.exit_code, kReported) << r.err;
    EXPECT_NE(r.err.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("g_strdup"), std::string::npos) << r.err;
}
