// The log line format and the file cap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/capped_file_sink.h"
#include "platform/log.h"
#include "support/invoke.h"

using namespace vesper;
namespace fs = std::filesystem;

TEST(Log, LineFormatIsBracketedUtc)
{
    using namespace std::chrono;
    auto when = sys_days{year{2026} / 1 / 2} + hours{3} + minutes{4} + seconds{5} + milliseconds{678};
    EXPECT_EQ(log::format_line(log::Level::Warn, "vesper_lib::api::player", "Player not found for query 'x'", when),
              "[2026-01-02][03:04:05][vesper_lib::api::player][WARN] Player not found for query 'x'");
    EXPECT_EQ(log::format_line(log::Level::Error, "t", "m", when), "[2026-01-02][03:04:05][t][ERROR] m");
    EXPECT_EQ(log::format_line(log::Level::Info, "t", "m", when), "[2026-01-02][03:04:05][t][INFO] m");
}

TEST(Log, FileNeverGrowsPastTheCap)
{
    test::TempDir dir;
    auto path = dir.path() / "Vesper.log";
    const std::string line(99, 'a');
    {
        log::CappedFile file(path, 1000);
        for (int i = 0; i < 25; ++i) {
            file.write_line(line + "\n");
            EXPECT_LE(fs::file_size(path), 1000u);
        }
    }
    // 25 lines of 100 bytes: the file restarted after 10 and 20 lines.
    EXPECT_EQ(fs::file_size(path), 500u);
}

TEST(Log, OversizedLineIsWrittenWholeThenReplaced)
{
    test::TempDir dir;
    auto path = dir.path() / "Vesper.log";
    log::CappedFile file(path, 100);
    file.write_line("first\n");
    const std::string big(250, 'b');
    file.write_line(big + "\n");
    EXPECT_EQ(test::read_text(path), big + "\n");
    file.write_line("next\n");
    EXPECT_EQ(test::read_text(path), "next\n");
}

TEST(Log, FileAtTheCapIsStartedAnewWhenOpened)
{
    test::TempDir dir;
    auto path = dir.path() / "Vesper.log";
    std::ofstream(path) << std::string(100, 'x');
    {
        log::CappedFile file(path, 100);
        file.write_line("fresh\n");
    }
    EXPECT_EQ(test::read_text(path), "fresh\n");

    std::ofstream(path, std::ios::trunc) << std::string(99, 'y');
    {
        log::CappedFile file(path, 100);
        file.write_line("z\n");
    }
    EXPECT_EQ(test::read_text(path), "z\n");
}
