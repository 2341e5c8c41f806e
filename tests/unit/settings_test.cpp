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

const char* kDefaultToml =
    "[cache]\nclear_cache = false\ncache_size_limit_mb = 500\noffline_save_face_codes = false\n\n"
    "[general]\ndense_mode = false\n";
const char* kDefaultJson =
    R"({"cache":{"clear_cache":false,"cache_size_limit_mb":500,"offline_save_face_codes":false},"general":{"dense_mode":false}})";

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(Settings, FirstReadWritesTheDefaultFile)
{
    TempDir home;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        write(home.app_dir() / "config.toml", c.text);
        auto r = invoke(home.path(), "get_settings", "{}");
        ASSERT_TRUE(r.ok) << r.out << r.err;
        EXPECT_EQ(r.answer, kDefaultJson);
        EXPECT_EQ(read_text(home.app_dir() / "config.toml"), c.text);
        auto log = read_log(home.path());
        EXPECT_NE(log.find("[vesper_lib::modules::settings][WARN] Failed to parse settings, using defaults: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
}

TEST(Settings, InlineTablesAndExtraKeysAreRead)
{
    TempDir home;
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
    write(home.app_dir() / "config.toml", "\xff\xfe[cache]\n");
    auto r = invoke(home.path(), "get_settings", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer, "\"IO error: stream did not contain valid UTF-8\"");
    EXPECT_NE(read_log(home.path()).find("[ERROR] Failed to read settings from \""), std::string::npos);

    TempDir dir_home;
    fs::create_directories(dir_home.app_dir() / "config.toml");
    r = invoke(dir_home.path(), "get_settings", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer, "\"IO error: Is a directory (os error 21)\"");
}

TEST(Settings, DefaultFileThatCannotBeWrittenIsAnError)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempDir home;
    fs::create_directories(home.app_dir());
    fs::permissions(home.app_dir(), fs::perms::owner_read | fs::perms::owner_exec);
    auto r = invoke(home.path(), "get_settings", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer.rfind("\"IO error: Permission denied (os error 13)", 0), 0u) << r.answer;
    EXPECT_NE(read_log(home.path()).find("Failed to write default settings to"), std::string::npos);
}

TEST(Settings, UpdateReplacesTheFileAndIsReadBack)
{
    TempDir home;
    write(home.app_dir() / "config.toml", "# comment\n[cache]\nclear_cache = false\ncache_size_limit_mb = 1\noffline_save_face_codes = false\n[general]\ndense_mode = false\n[other]\nk = 1\n");
    auto r = invoke(home.path(), "update_settings",
                    R"({"settings":{"cache":{"clear_cache":true,"cache_size_limit_mb":42,"offline_save_face_codes":true,"extra":1},"general":{"dense_mode":true}},"unrelated":5})");
    ASSERT_TRUE(r.ok) << r.answer;
    EXPECT_EQ(r.answer, "null");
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir home;
        auto r = invoke(home.path(), "update_settings", c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.answer, nlohmann::json(c.answer).dump());
        EXPECT_FALSE(fs::exists(home.app_dir() / "config.toml"));
        EXPECT_EQ(read_log(home.path()).find("settings]"), std::string::npos);
    }
}
