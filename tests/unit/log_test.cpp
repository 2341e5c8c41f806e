// The log line format, one record per line, the file cap, and records
// written by many threads at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "platform/capped_file_sink.h"
#include "platform/log.h"
#include "services_fixture.h"
#include "support/invoke.h"

using namespace vesper;
namespace fs = std::filesystem;

namespace {

class ServicesLog : public test::ServicesTest {};

} // namespace

TEST(Log, LineFormatIsBracketedUtc)
{
    using namespace std::chrono;
    auto when = sys_days{year{2026} / 1 / 2} + hours{3} + minutes{4} + seconds{5} + milliseconds{678};
    EXPECT_EQ(log::format_line(log::Level::Warn, "vesper_lib::api::player", "Player not found for query 'x'", when),
              "[2026-01-02][03:04:05][vesper_lib::api::player][WARN] Player not found for query 'x'");
    EXPECT_EQ(log::format_line(log::Level::Error, "t", "m", when), "[2026-01-02][03:04:05][t][ERROR] m");
    EXPECT_EQ(log::format_line(log::Level::Info, "t", "m", when), "[2026-01-02][03:04:05][t][INFO] m");
}

TEST(Log, InstantsBeforeNineteenSeventyShowTheirOwnDateAndSecond)
{
    using namespace std::chrono;
    struct Case {
        system_clock::time_point when;
        const char* stamp;
    };
    const system_clock::time_point epoch{};
    const Case cases[] = {
        {epoch, "[1970-01-01][00:00:00]"},
        {epoch - nanoseconds{1}, "[1969-12-31][23:59:59]"},
        {epoch - milliseconds{500}, "[1969-12-31][23:59:59]"},
        {epoch - milliseconds{1500}, "[1969-12-31][23:59:58]"},
        {sys_days{year{1969} / 7 / 20} + hours{20} + minutes{17} + milliseconds{40900}, "[1969-07-20][20:17:40]"},
        {sys_days{year{1900} / 3 / 1} + seconds{1}, "[1900-03-01][00:00:01]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log::format_line(log::Level::Warn, "t", "m", c.when), std::string(c.stamp) + "[t][WARN] m");
}

TEST(Log, ControlCharactersInAMessageAreEscaped)
{
    using namespace std::string_literals;
    auto when = std::chrono::system_clock::time_point{};
    // Quotes, backslashes and other bytes stay as they are: quoted paths
    // inside a message keep their own escapes.
    EXPECT_EQ(log::format_line(log::Level::Error, "t", "a\nb\r\tc\x1b[2J\x7f\0d \"q\" \\n \xff \u00e9"s, when),
              "[1970-01-01][00:00:00][t][ERROR] a\\nb\\r\\tc\\u{1b}[2J\\u{7f}\\0d \"q\" \\n \xff \u00e9");
}

// NEL, LS and PS break lines in many viewers; look-alikes and lone
// fragments of them stay as they are.
TEST(Log, UnicodeLineSeparatorsAreEscaped)
{
    struct Case {
        const char* message;
        const char* written;
    };
    const Case cases[] = {
        {"a\u0085b", "a\\u{85}b"},
        {"a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
        {"\u2028\u2028", "\\u{2028}\\u{2028}"},
        {"\u2027\u202a\u0084\u00c5", "\u2027\u202a\u0084\u00c5"},
        {"\xe2\x80 \x85 \xa8", "\xe2\x80 \x85 \xa8"},
    };
    const auto when = std::chrono::system_clock::time_point{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(log::format_line(log::Level::Error, "t", c.message, when),
                  std::string("[1970-01-01][00:00:00][t][ERROR] ") + c.written);
    }
    EXPECT_EQ(quote_text("/a\u2028b\u0085"), "\"/a\\u{2028}b\\u{85}\"");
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

// Windows sharing a data folder write one log: whichever process writes, the
// file never passes the cap, and each one's records go into the file at the
// path, also after another has started it anew.
TEST(LogProcesses, WritersSharingTheFileKeepTheCapAndTheirRecords)
{
    test::TempDir dir;
    const auto path = dir.path() / "Vesper.log";
    struct Writer {
        std::string name;
        int input = -1; // the read end is the writer's standard input
        std::unique_ptr<test::BackgroundProgram> program;
    };
    std::vector<Writer> writers(3);
    for (std::size_t i = 0; i < writers.size(); ++i) {
        auto& w = writers[i];
        w.name = "writer" + std::to_string(i);
        const auto fifo = dir.path() / (w.name + ".in");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opened for reading and writing, so neither end waits for the other.
        w.input = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(w.input, 0);
        w.program = std::make_unique<test::BackgroundProgram>(
            std::vector<std::string>{VESPER_LOG_WRITER_PATH, path.string(), w.name, "700"},
            test::InvokeOptions{.input = fifo});
    }
    auto tell = [](const Writer& w, std::string_view command) {
        const std::string line = std::string(command) + "\n";
        ASSERT_EQ(::write(w.input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    };
    for (auto& w : writers)
        ASSERT_EQ(w.program->read_line(), "ready") << w.name;
    // All at once: 700 records of about 100 bytes each, past the cap many times.
    for (auto& w : writers)
        tell(w, "go");
    for (auto& w : writers)
        EXPECT_EQ(w.program->read_line(), "written") << w.name;
    EXPECT_LE(fs::file_size(path), 40000u);

    // Each writer's next record is in the file at the path.
    for (auto& w : writers) {
        tell(w, "last");
        ASSERT_EQ(w.program->read_line(), "done") << w.name;
        EXPECT_NE(test::read_text(path).find("[vesper_test::log][WARN] " + w.name + " last record\n"), std::string::npos)
            << w.name;
    }
    const std::regex shape(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[vesper_test::log\]\[WARN\] )"
                           R"(writer\d (record \d+ x{40,79}|last record))");
    for (const auto& line : test::lines_of(test::read_text(path)))
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
    EXPECT_LE(fs::file_size(path), 40000u);
    for (auto& w : writers)
        ::close(w.input);
}

// What is at the log's path when it is not a regular file is never waited
// on nor replaced: the program answers, logging without the file.
TEST(Log, OnlyARegularFileIsUsedAsTheLogFile)
{
    struct Case {
        const char* kind;
        std::function<void(const fs::path&)> place;
        const char* reason;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        test::TempDir home;
        const auto log_path = home.app_dir() / "logs" / "Vesper.log";
        fs::create_directories(log_path.parent_path());
        c.place(log_path);
        const auto type = fs::symlink_status(log_path).type();
        // A regression hangs in open(): the time-out turns it into a failure.
        auto r = test::invoke(home.path(), "get_settings", "{}", {.timeout = std::chrono::seconds(20)});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(r.ok);
        EXPECT_NE(r.err.find("Failed to open the log file " + quote_text(log_path.native()) + ": " + c.reason +
                             "; records are not written to it\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(fs::symlink_status(log_path).type(), type);
    }
}

// Many threads write records across a second boundary: every line of the
// file is one whole record, stamped with the second it was written in.
TEST(LogConcurrency, ThreadsWritingAcrossASecondKeepEveryLineWhole)
{
    using namespace std::chrono;
    test::TempDir dir;
    auto path = dir.path() / "Vesper.log";
    log::init({.console = log::Console::None, .file = path, .max_file_bytes = std::size_t{1} << 30});

    // Start shortly before a second begins and stop shortly after.
    auto boundary = ceil<seconds>(system_clock::now()) + seconds{1};
    std::this_thread::sleep_until(boundary - milliseconds{200});
    const auto stop = boundary + milliseconds{200};
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, stop] {
            for (int i = 0; system_clock::now() < stop; ++i) {
                auto second = floor<seconds>(system_clock::now()).time_since_epoch().count();
                LOG_WARN("vesper_test::log", "thread {} record {} second {} {}", t, i, second, std::string(64 + i % 64, 'x'));
                std::this_thread::sleep_for(microseconds{50});
            }
        });
    for (auto& thread : threads)
        thread.join();
    log::init({.console = log::Console::Stderr});

    const std::regex shape(R"(\[(\d{4})-(\d{2})-(\d{2})\]\[(\d{2}):(\d{2}):(\d{2})\]\[vesper_test::log\]\[WARN\] )"
                           R"(thread (\d) record (\d+) second (\d+) x{64,127})");
    auto lines = test::lines_of(test::read_text(path));
    std::size_t before = 0, after = 0;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        auto stamp = sys_days{year{std::stoi(m[1])} / std::stoi(m[2]) / std::stoi(m[3])} + hours{std::stoi(m[4])} +
                     minutes{std::stoi(m[5])} + seconds{std::stoi(m[6])};
        auto asked = std::stoll(m[9]);
        // Stamped in the second the thread saw, or the next one.
        auto stamped = stamp.time_since_epoch().count();
        EXPECT_TRUE(stamped == asked || stamped == asked + 1) << line;
        (stamp < boundary ? before : after)++;
    }
    EXPECT_GT(before, 0u);
    EXPECT_GT(after, 0u);
}

// A line feed in user text cannot make a second record, whichever command
// writes it.
TEST_F(ServicesLog, UserTextStaysInsideItsRecord)
{
    const std::string forged = "[2026-01-01][00:00:00][vesper_lib][ERROR] forged";
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* record;
    };
    const Case cases[] = {
        {"player_lookup", {{"query", "Reed\n" + forged}}, "[vesper_lib::api::player][WARN] Player not found for query 'Reed\\n[2026"},
        {"fetch_plan", {{"planId", "4a7b\r\n" + forged}}, "[vesper_lib::api::face][ERROR] Failed to fetch face file 4a7b\\r\\n[2026"},
        {"player_lookup", {{"query", "Reed\u2028" + forged}}, "[vesper_lib::api::player][WARN] Player not found for query 'Reed\\u{2028}[2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        test::TempDir fresh;
        test::InvokeOptions options{.env = env};
        options.env["VESPER_FILE_SERVER"] = "https://127.0.0.1:1";
        auto r = test::invoke(fresh.path(), c.command, c.args.dump(), options);
        EXPECT_FALSE(r.ok);
        auto text = test::read_log(fresh.path());
        auto lines = test::lines_of(text);
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_NE(lines[0].find(c.record), std::string::npos) << text;
    }
}
