// The settings store through the real dispatcher.
#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/invoke.h"

using namespace vesper::test;
namespace fs = std::filesystem;

namespace {

// Drives the get_settings and update_settings commands through invoke against a fresh TempDir home
// each time. Each test checks three things together: the JSON answer, the exact text of
// config.toml on disk, and the log read back with read_log. Reading writes defaults when no file
// exists, falls back to defaults without touching a file whose TOML does not fit, and fails on
// files that cannot be read as text or exceed the size limit. Updating checks its arguments before
// touching disk, writes a fixed layout, and keeps an old file that did not read as a .bak copy.
// kDefaultToml is the exact text the first read writes.
const char* kDefaultToml =
    "[cache]\nclear_cache = false\ncache_size_limit_mb = 500\noffline_save_face_codes = false\n\n"
    "[general]\ndense_mode = false\n";
// The get_settings answer for the defaults; its keys follow the TOML field order, so tests compare
// whole strings.
const char* kDefaultJson =
    R"({"cache":{"clear_cache":false,"cache_size_limit_mb":500,"offline_save_face_codes":false},"general":{"dense_mode":false}})";

void write(const fs::path& path, const std::string& text)
{
    // A fresh TempDir has no app folder yet, so the parent is created first; folders that already
    // exist are left as they are.
    fs::create_directories(path.parent_path());
    // Binary mode writes the bytes unchanged, which the non-UTF-8 cases rely on; the temporary
    // stream is closed at the end of the statement, before invoke reads the file.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(Settings, FirstReadWritesTheDefaultFile)
{
    TempDir home;
    // No config.toml exists yet, so this read both answers with defaults and writes them out.
    auto r = invoke(home.path(), "get_settings", "{}");
    ASSERT_TRUE(r.ok) << r.out << r.err;
    EXPECT_EQ(r.answer, kDefaultJson);
    EXPECT_EQ(read_text(home.app_dir() / "config.toml"), kDefaultToml);
}

TEST(Settings, UnreadableTextFallsBackToDefaultsAndKeepsTheFile)
{
    struct Case {
        const char* name;
        std::string text;
        // reason is matched as a substring of the log, so a short tail such as "expected u32" is
        // enough where the full wording is not pinned.
        std::string reason;
    };
    const std::string good_cache = "[cache]\nclear_cache = true\noffline_save_face_codes = true\n";
    const Case cases[] = {
        {"empty", "", "missing field `cache`"},
        {"no dense_mode", "[cache]\nclear_cache = true\ncache_size_limit_mb = 7\noffline_save_face_codes = true\n[general]\n", "missing field `dense_mode`"},
        {"negative limit", good_cache + "cache_size_limit_mb = -1\n[general]\ndense_mode = true\n", "invalid value: integer `-1`, expected u32"},
        {"limit too big", good_cache + "cache_size_limit_mb = 4294967296\n[general]\ndense_mode = true\n", "invalid value: integer `4294967296`, expected u32"},
        {"fractional limit", good_cache + "cache_size_limit_mb = 1.5\n[general]\ndense_mode = true\n", "expected u32"},
        {"quoted limit", good_cache + "cache_size_limit_mb = \"5\"\n[general]\ndense_mode = true\n", "expected u32"},
        {"flag as number", "[cache]\nclear_cache = 1\ncache_size_limit_mb = 5\noffline_save_face_codes = true\n[general]\ndense_mode = true\n", "expected a boolean"},
        // Infinities and NaN by name, as TOML writes them; the whole record.
        {"infinite limit", good_cache + "cache_size_limit_mb = inf\n[general]\ndense_mode = true\n",
         "[WARN] Failed to parse settings, using defaults: TOML parse error at line 4, column 23: invalid type: floating point `inf`, expected u32\n"},
        {"negative infinite limit", good_cache + "cache_size_limit_mb = -inf\n[general]\ndense_mode = true\n",
         "[WARN] Failed to parse settings, using defaults: TOML parse error at line 4, column 23: invalid type: floating point `-inf`, expected u32\n"},
        {"NaN limit", good_cache + "cache_size_limit_mb = nan\n[general]\ndense_mode = true\n",
         "[WARN] Failed to parse settings, using defaults: TOML parse error at line 4, column 23: invalid type: floating point `nan`, expected u32\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        write(home.app_dir() / "config.toml", c.text);
        auto r = invoke(home.path(), "get_settings", "{}");
        ASSERT_TRUE(r.ok) << r.out << r.err;
        EXPECT_EQ(r.answer, kDefaultJson);
        // The file that did not parse is left byte for byte as written; only the answer falls
        // back.
        EXPECT_EQ(read_text(home.app_dir() / "config.toml"), c.text);
        auto log = read_log(home.path());
        EXPECT_NE(log.find("[vesper_lib::modules::settings][WARN] Failed to parse settings, using defaults: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
}

TEST(Settings, InlineTablesAndExtraKeysAreRead)
{
    TempDir home;
    // A top-level key, an inline table, an unknown key inside cache and an unknown table are all
    // accepted and ignored; 4294967295 is the largest u32 and comes through unchanged.
    write(home.app_dir() / "config.toml",
          "top = 1\ncache = { clear_cache = true, cache_size_limit_mb = 4294967295, offline_save_face_codes = true, x = 2 }\n"
          "[general]\ndense_mode = true\n[extra]\na = 1\n");
    auto r = invoke(home.path(), "get_settings", "{}");
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.answer, R"({"cache":{"clear_cache":true,"cache_size_limit_mb":4294967295,"offline_save_face_codes":true},"general":{"dense_mode":true}})");
}

TEST(Settings, UnreadableFileIsAnIoError)
{
    TempDir home;
    // Bytes that are not valid UTF-8 make the read itself fail: the command errors instead of
    // falling back to defaults as it does for bad TOML.
    write(home.app_dir() / "config.toml", "\xff\xfe[cache]\n");
    auto r = invoke(home.path(), "get_settings", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer, "\"IO error: stream did not contain valid UTF-8\"");
    EXPECT_NE(read_log(home.path()).find("[ERROR] Failed to read settings from \""), std::string::npos);

    TempDir dir_home;
    // A folder named config.toml is another read error rather than a parse failure.
    fs::create_directories(dir_home.app_dir() / "config.toml");
    r = invoke(dir_home.path(), "get_settings", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer, "\"IO error: Is a directory (os error 21)\"");
}

TEST(Settings, DefaultFileThatCannotBeWrittenIsAnError)
{
    // Root ignores the missing write permission, so the default file would be written and the
    // error never arise.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempDir home;
    fs::create_directories(home.app_dir());
    // Read and search only: the folder can be listed but config.toml cannot be created in it.
    fs::permissions(home.app_dir(), fs::perms::owner_read | fs::perms::owner_exec);
    auto r = invoke(home.path(), "get_settings", "{}");
    EXPECT_FALSE(r.ok);
    // rfind at position 0 checks that the answer starts with this text; the rest of the message is
    // not pinned.
    EXPECT_EQ(r.answer.rfind("\"IO error: Permission denied (os error 13)", 0), 0u) << r.answer;
    EXPECT_NE(read_log(home.path()).find("Failed to write default settings to"), std::string::npos);
}

TEST(Settings, UpdateReplacesTheFileAndIsReadBack)
{
    TempDir home;
    // The old file has a comment, a different limit and an unknown table, none of which survive
    // the update.
    write(home.app_dir() / "config.toml", "# comment\n[cache]\nclear_cache = false\ncache_size_limit_mb = 1\noffline_save_face_codes = false\n[general]\ndense_mode = false\n[other]\nk = 1\n");
    // Unknown keys inside settings and beside it in the arguments are ignored rather than refused.
    auto r = invoke(home.path(), "update_settings",
                    R"({"settings":{"cache":{"clear_cache":true,"cache_size_limit_mb":42,"offline_save_face_codes":true,"extra":1},"general":{"dense_mode":true}},"unrelated":5})");
    ASSERT_TRUE(r.ok) << r.answer;
    EXPECT_EQ(r.answer, "null");
    // The file is rewritten whole in the default layout, not merged with its earlier text.
    EXPECT_EQ(read_text(home.app_dir() / "config.toml"),
              "[cache]\nclear_cache = true\ncache_size_limit_mb = 42\noffline_save_face_codes = true\n\n[general]\ndense_mode = true\n");
    r = invoke(home.path(), "get_settings", "{}");
    EXPECT_EQ(r.answer, R"({"cache":{"clear_cache":true,"cache_size_limit_mb":42,"offline_save_face_codes":true},"general":{"dense_mode":true}})");
}

TEST(Settings, UpdateWithBadSettingsIsRefusedAndWritesNothing)
{
    const std::string cache_ok = R"("cache":{"clear_cache":true,"cache_size_limit_mb":1,"offline_save_face_codes":true})";
    struct Case {
        std::string args;
        std::string answer;
    };
    const Case cases[] = {
        {"{}", "invalid args `settings` for command `update_settings`: command update_settings missing required key settings"},
        {"{\"settings\":{" + cache_ok + ",\"general\":{}}}", "invalid args `settings` for command `update_settings`: missing field `dense_mode`"},
        {R"({"settings":{"cache":{"clear_cache":true,"cache_size_limit_mb":-1,"offline_save_face_codes":true},"general":{"dense_mode":true}}})",
         "invalid args `settings` for command `update_settings`: invalid value: integer `-1`, expected u32"},
        {R"({"settings":{"cache":{"clear_cache":true,"cache_size_limit_mb":1.5,"offline_save_face_codes":true},"general":{"dense_mode":true}}})",
         "invalid args `settings` for command `update_settings`: invalid type: floating point `1.5`, expected u32"},
        {R"({"settings":{"cache":{"clear_cache":true,"cache_size_limit_mb":"","offline_save_face_codes":true},"general":{"dense_mode":true}}})",
         "invalid args `settings` for command `update_settings`: invalid type: string \"\", expected u32"},
        // Beyond 64 bits: named by its text, as the timer records name it.
        {R"({"settings":{"cache":{"clear_cache":true,"cache_size_limit_mb":18446744073709551616,"offline_save_face_codes":true},"general":{"dense_mode":true}}})",
         "invalid args `settings` for command `update_settings`: invalid value: integer `18446744073709551616`, expected u32"},
        {R"({"settings":{"cache":{"clear_cache":true,"cache_size_limit_mb":-18446744073709551617,"offline_save_face_codes":true},"general":{"dense_mode":true}}})",
         "invalid args `settings` for command `update_settings`: invalid value: integer `-18446744073709551617`, expected u32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir home;
        auto r = invoke(home.path(), "update_settings", c.args);
        EXPECT_FALSE(r.ok);
        // The error answer is a JSON string, so the expected text is encoded with nlohmann::json
        // to get the quotes and escapes, as the empty-string case needs.
        EXPECT_EQ(r.answer, nlohmann::json(c.answer).dump());
        // Arguments are checked before any file work: not even a default file is written.
        EXPECT_FALSE(fs::exists(home.app_dir() / "config.toml"));
        // Every record of the settings module carries "settings]" in its prefix, so its absence
        // shows the module logged nothing.
        EXPECT_EQ(read_log(home.path()).find("settings]"), std::string::npos);
    }
}

namespace {

const char* kUserToml = "[cache]\nclear_cache = true\ncache_size_limit_mb = 7\noffline_save_face_codes = true\n\n"
                        "[general]\ndense_mode = true\n";
const char* kUserJson =
    R"({"cache":{"clear_cache":true,"cache_size_limit_mb":7,"offline_save_face_codes":true},"general":{"dense_mode":true}})";
// 1 MiB, 1048576 bytes: files up to this size are read, one byte more is refused.
constexpr std::size_t kLimit = std::size_t{1} << 20;

// A comment line that takes the text to exactly `size` bytes.
std::string padded_to(std::size_t size, const std::string& rest)
{
    // For size 100 and a 40-byte rest: "# " is 2, the fill 57, the newline 1, 100 in all; size
    // must be at least rest.size() + 3, since the subtraction is unsigned.
    return "# " + std::string(size - rest.size() - 3, 'c') + "\n" + rest;
}

// An [extra] table of n integer keys, k0 = 0 up to k(n-1), each adding one value to the parsed
// document.
std::string extra_keys(int n)
{
    std::string out = "[extra]\n";
    for (int i = 0; i < n; ++i)
        out += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return out;
}

} // namespace

// Up to the one limit, what the text holds decides, not its length.
TEST(Settings, LongFilesAreReadUpToTheLimit)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // 300 << 10 is 307200 bytes; 30,000 keys stay below the 65536-value cap tested next.
    const Case cases[] = {
        {"a 300 KiB comment", "# " + std::string(300 << 10, 'c') + "\n" + kUserToml},
        {"a 500 KiB string", "note = \"" + std::string(500 << 10, 's') + "\"\n" + kUserToml},
        {"exactly at the limit", padded_to(kLimit, kUserToml)},
        {"30,000 keys", kUserToml + extra_keys(30000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        write(home.app_dir() / "config.toml", c.text);
        auto r = invoke(home.path(), "get_settings", "{}");
        ASSERT_TRUE(r.ok) << r.answer;
        EXPECT_EQ(r.answer, kUserJson);
        // The offline cache follows the setting the user made.
        r = invoke(home.path(), "save_face_to_cache",
                   R"({"metadata":{"plan_id":"ART1","author_name":"A","face_code":"F","image_url":"u"}})");
        ASSERT_TRUE(r.ok) << r.answer;
        // kUserToml turns offline_save_face_codes on, so the save succeeds and answers with where
        // it cached.
        EXPECT_EQ(r.answer.rfind("\"Cached to ", 0), 0u) << r.answer;
        // An empty log shows that none of these long files drew a parse warning.
        EXPECT_EQ(read_log(home.path()), "");
    }
}

TEST(Settings, OverTheLimitOrBuildingTooMuchIsNotRead)
{
    TempDir over;
    // One byte past kLimit is refused before parsing, as an IO error rather than a fallback.
    write(over.app_dir() / "config.toml", padded_to(kLimit + 1, kUserToml));
    auto r = invoke(over.path(), "get_settings", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer, "\"IO error: File too large (os error 27)\"");

    // toml++ builds a node per value: a text of ~1 MiB of small values would
    // cost a hundred times its size.
    std::string arrays = "x = [";
    // Each "[]" is a value of its own: the loop adds 349,457 empty arrays, far past the cap, in
    // under 1 MiB.
    while (arrays.size() < kLimit - 200)
        arrays += "[],";
    // 70000 keys pass 65536 values; both texts stay under kLimit, so they are read and then
    // refused by the parser.
    const std::string texts[] = {kUserToml + extra_keys(70000), arrays + "]\n" + kUserToml};
    for (const auto& text : texts) {
        TempDir home;
        write(home.app_dir() / "config.toml", text);
        r = invoke(home.path(), "get_settings", "{}");
        ASSERT_TRUE(r.ok) << r.answer;
        // Reaching the cap is a parse failure: defaults are answered and the warning names the
        // cap.
        EXPECT_EQ(r.answer, kDefaultJson);
        EXPECT_NE(read_log(home.path()).find("Failed to parse settings, using defaults: TOML parse error at line "),
                  std::string::npos);
        EXPECT_NE(read_log(home.path()).find("more than 65536 values and tables"), std::string::npos)
            << read_log(home.path());
    }
}

// The page saves after reading defaults for a file that did not read: what
// the user wrote is kept beside the new file, and the record says where.
TEST(Settings, ReplacingAFileThatDidNotReadKeepsItBeside)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // Parse failures and read failures both count as a file that did not read, including those
    // get_settings reports as errors.
    const Case cases[] = {
        {"not TOML", "[cache\nclear_cache = true\n"},
        {"a field missing", "[cache]\nclear_cache = true\n[general]\ndense_mode = true\n"},
        {"not UTF-8", std::string("\xff\xfe[cache]\n")},
        {"over the limit", padded_to(kLimit + 1, kUserToml)},
    };
    const std::string update = std::string(R"({"settings":)") + kUserJson + "}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const fs::path config = home.app_dir() / "config.toml";
        write(config, c.text);
        auto r = invoke(home.path(), "update_settings", update);
        ASSERT_TRUE(r.ok) << r.answer;
        EXPECT_EQ(read_text(config), kUserToml);
        // The copy holds the old bytes exactly, even when they were not UTF-8 or over the limit.
        EXPECT_EQ(read_text(home.app_dir() / "config.toml.bak"), c.text);
        const auto log = read_log(home.path());
        EXPECT_NE(log.find("[vesper_lib::modules::settings][WARN] Settings file \"" + config.string() +
                           "\" could not be read; kept it as \"" + config.string() + ".bak\" before replacing it"),
                  std::string::npos)
            << log;
        // The file now reads: a second save keeps nothing more.
        ASSERT_TRUE(invoke(home.path(), "update_settings", update).ok);
        // The copy is made only when the current file fails to read, so config.toml.bak stays the
        // only copy.
        EXPECT_FALSE(fs::exists(home.app_dir() / "config.toml.bak.2"));
        EXPECT_EQ(read_text(home.app_dir() / "config.toml.bak"), c.text);
    }

    // An earlier copy is never overwritten; a link keeps pointing at its
    // target, whose old text is what is kept.
    TempDir home;
    const fs::path app = home.app_dir();
    write(app / "real.toml", "broken = [");
    write(app / "config.toml.bak", "earlier copy");
    // A relative link: config.toml resolves to real.toml in the same folder.
    fs::create_symlink("real.toml", app / "config.toml");
    ASSERT_TRUE(invoke(home.path(), "update_settings", update).ok);
    // The update writes through the link instead of replacing it with a regular file.
    EXPECT_TRUE(fs::is_symlink(app / "config.toml"));
    EXPECT_EQ(read_text(app / "real.toml"), kUserToml);
    EXPECT_EQ(read_text(app / "config.toml.bak"), "earlier copy");
    // With config.toml.bak taken, the copy goes to the next name, .bak.2, and holds the link
    // target's text.
    EXPECT_EQ(read_text(app / "config.toml.bak.2"), "broken = [");

    // A file that reads is replaced without a copy.
    TempDir readable;
    write(readable.app_dir() / "config.toml", kDefaultToml);
    ASSERT_TRUE(invoke(readable.path(), "update_settings", update).ok);
    EXPECT_FALSE(fs::exists(readable.app_dir() / "config.toml.bak"));
}
