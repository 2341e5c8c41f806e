// The checklist store through the real dispatcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/invoke.h"

using namespace vesper::test;
namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders and writes the text byte for byte, without newline
// translation.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// With no file, the answer is the default with its keys in sorted order. The application folder is
// created, but no prefs file is written.
TEST(Checklist, NoFileAnswersTheSortedDefaultAndWritesNothing)
{
    TempDir home;
    auto r = invoke(home.path(), "get_checklist_prefs", "{}");
    ASSERT_TRUE(r.ok) << r.answer;
    EXPECT_EQ(r.answer, R"({"completionCounts":{},"defaultPinsApplied":false,"hidden":{},"pinned":{}})");
    EXPECT_TRUE(fs::is_directory(home.app_dir()));
    EXPECT_FALSE(fs::exists(home.app_dir() / "checklist_prefs.json"));
}

TEST(Checklist, SavedValuesAreStoredSortedAndPrettyAndReadBack)
{
    struct Case {
        std::string prefs;
        std::string file;
        std::string answer;
    };
    const Case cases[] = {
        {R"({"pinned":{"z":true,"a":true},"hidden":{},"completionCounts":{"t":3},"defaultPinsApplied":true})",
         "{\n  \"completionCounts\": {\n    \"t\": 3\n  },\n  \"defaultPinsApplied\": true,\n  \"hidden\": {},\n"
         "  \"pinned\": {\n    \"a\": true,\n    \"z\": true\n  }\n}",
         R"({"completionCounts":{"t":3},"defaultPinsApplied":true,"hidden":{},"pinned":{"a":true,"z":true}})"},
        {"null", "null", "null"},
        {R"([3,{"b":[],"a":"\u00e9\n"}])", "[\n  3,\n  {\n    \"a\": \"\xC3\xA9\\n\",\n    \"b\": []\n  }\n]",
         "[3,{\"a\":\"\xC3\xA9\\n\",\"b\":[]}]"},
        {"-12", "-12", "-12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefs);
        TempDir home;
        // The extra "other" argument has to be ignored.
        auto r = invoke(home.path(), "save_checklist_prefs", R"({"prefs":)" + c.prefs + R"(,"other":1})");
        ASSERT_TRUE(r.ok) << r.answer;
        EXPECT_EQ(r.answer, "null");
        EXPECT_EQ(read_text(home.app_dir() / "checklist_prefs.json"), c.file);
        r = invoke(home.path(), "get_checklist_prefs", "{}");
        ASSERT_TRUE(r.ok) << r.answer;
        EXPECT_EQ(r.answer, c.answer);
    }
}

// Whatever JSON the file holds is answered compacted with sorted keys, and reading never rewrites
// the file.
TEST(Checklist, FilesOfAnyValueAreAnsweredUnchanged)
{
    const std::pair<std::string, std::string> cases[] = {
        {"[1, 2, {\"b\": 1, \"a\": 2}]", R"([1,2,{"a":2,"b":1}])"},
        {"  42\n", "42"},
        {"{\"pinned\":{\"x\":true},\"extra\":\"kept\"}", R"({"extra":"kept","pinned":{"x":true}})"},
    };
    for (const auto& [file, answer] : cases) {
        SCOPED_TRACE(file);
        TempDir home;
        write(home.app_dir() / "checklist_prefs.json", file);
        auto r = invoke(home.path(), "get_checklist_prefs", "{}");
        ASSERT_TRUE(r.ok) << r.answer;
        EXPECT_EQ(r.answer, answer);
        EXPECT_EQ(read_text(home.app_dir() / "checklist_prefs.json"), file);
    }
}

TEST(Checklist, UnreadableFilesAreErrorsAfterTheirRecords)
{
    struct Case {
        const char* name;
        std::string content; // nothing written for a directory
        bool directory;
        std::string answer_start;
        std::string record;
    };
    // Empty and truncated files fail while parsing. Invalid UTF-8 and a directory fail while
    // reading. Each failure has its own answer prefix and its own log record.
    const Case cases[] = {
        {"empty", "", false, "\"JSON serialization error: ", "[vesper_lib::modules::checklist][ERROR] Failed to parse checklist prefs JSON: "},
        {"shortened", "{\n  \"pinned\": {", false, "\"JSON serialization error: ", "[ERROR] Failed to parse checklist prefs JSON: "},
        {"not UTF-8", "{\"a\":\"\xff\"}", false, "\"IO error: stream did not contain valid UTF-8\"", "[ERROR] Failed to read checklist prefs from \""},
        {"directory", "", true, "\"IO error: Is a directory (os error 21)\"", "[ERROR] Failed to read checklist prefs from \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        auto path = home.app_dir() / "checklist_prefs.json";
        if (c.directory)
            fs::create_directories(path);
        else
            write(path, c.content);
        auto r = invoke(home.path(), "get_checklist_prefs", "{}");
        EXPECT_FALSE(r.ok);
        // rfind with position 0 is used as a test that the answer starts with the expected prefix.
        EXPECT_EQ(r.answer.rfind(c.answer_start, 0), 0u) << r.answer;
        auto log = read_log(home.path());
        EXPECT_NE(log.find(c.record), std::string::npos) << log;
        // A failed read must leave the file as it was.
        if (!c.directory)
            EXPECT_EQ(read_text(path), c.content);
    }
}

TEST(Checklist, WriteAndDirectoryFailures)
{
    TempDir home;
    auto path = home.app_dir() / "checklist_prefs.json";
    fs::create_directories(path);
    auto r = invoke(home.path(), "save_checklist_prefs", R"({"prefs":{}})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer, "\"IO error: Is a directory (os error 21)\"");
    EXPECT_NE(read_log(home.path()).find("[ERROR] Failed to write checklist prefs to \"" + path.string() +
                                         "\": Is a directory (os error 21)"),
              std::string::npos);

    // A data home that is a file: the application folder cannot be created.
    TempDir outer;
    // The data home is a regular file, so creating the application folder inside it fails with
    // "Not a directory" for both commands before any read or write.
    auto data_home = outer.path() / "data";
    write(data_home, "file");
    for (const char* name : {"get_checklist_prefs", "save_checklist_prefs"}) {
        r = invoke(data_home, name, R"({"prefs":1})");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.answer, "\"IO error: Not a directory (os error 20)\"") << name;
        EXPECT_NE(r.err.find("[vesper_lib::modules::checklist][ERROR] Failed to create checklist directory \""),
                  std::string::npos)
            << r.err;
    }

    // The misspelled key "pref" is refused during argument parsing, naming the missing "prefs".
    r = invoke(home.path(), "save_checklist_prefs", R"({"pref":{}})");
    EXPECT_EQ(r.answer,
              "\"invalid args `prefs` for command `save_checklist_prefs`: command save_checklist_prefs missing required key prefs\"");
}
