// The face cache and favourites commands through the real dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/invoke.h"

using namespace vesper::test;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Settings with offline_save_face_codes on. kOfflineOff differs only in that flag and is exactly
// what the app writes when no config exists (checked in the first FaceCache test).
const char* kOfflineOn =
    "[cache]\nclear_cache = false\ncache_size_limit_mb = 500\noffline_save_face_codes = true\n\n[general]\ndense_mode = false\n";
const char* kOfflineOff =
    "[cache]\nclear_cache = false\ncache_size_limit_mb = 500\noffline_save_face_codes = false\n\n[general]\ndense_mode = false\n";

// Parent folders are created first, so tests can put files where the app looks without the app
// having run.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The four-field metadata as compact JSON. extra is inserted right after the opening brace, so it
// must end with a comma, as in "timestamp":1, below.
std::string record_json(const std::string& plan_id, const std::string& face_code, const std::string& extra = "")
{
    return json{{"plan_id", plan_id}, {"author_name", "Author"}, {"face_code", face_code}, {"image_url", "https://img/x.jpg"}}
               .dump()
               .insert(1, extra);
}

// The exact two-space text the app writes for a record, with keys in the order plan_id,
// author_name, face_code, image_url, timestamp.
std::string pretty(const std::string& plan_id, const std::string& face_code, std::uint64_t timestamp)
{
    return "{\n  \"plan_id\": " + json(plan_id).dump() + ",\n  \"author_name\": \"Author\",\n  \"face_code\": " +
           json(face_code).dump() + ",\n  \"image_url\": \"https://img/x.jpg\",\n  \"timestamp\": " + std::to_string(timestamp) + "\n}";
}

// The exact answer text for a record read back: the same key order with no spaces.
std::string compact(const std::string& plan_id, const std::string& face_code, std::uint64_t timestamp)
{
    return "{\"plan_id\":" + json(plan_id).dump() + ",\"author_name\":\"Author\",\"face_code\":" + json(face_code).dump() +
           ",\"image_url\":\"https://img/x.jpg\",\"timestamp\":" + std::to_string(timestamp) + "}";
}

// The names of every entry in dir, used to prove that no extra or temporary files remain.
std::set<std::string> names_in(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The answer text of a successful call, unquoted.
std::string answer_text(const InvokeResult& r) { return json::parse(r.answer).get<std::string>(); }

// Seconds since the epoch, taken before and after a save to bound the timestamp the app stamps.
std::uint64_t now() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// Sets the process umask for one scope and restores the previous mask on destruction, so mode
// checks see the app's requested modes unmasked.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

TEST(FaceCache, OfflineSettingOffWritesNothingAndLogsNothing)
{
    // Runs both without a config file and with one. Without one, the settings read writes the
    // default, which has offline saving off.
    for (bool with_config : {false, true}) {
        SCOPED_TRACE(with_config);
        TempDir home;
        if (with_config)
            write(home.app_dir() / "config.toml", kOfflineOff);
        // A disabled cache is a successful answer with a message, not an error.
        auto r = invoke(home.path(), "save_face_to_cache", R"({"metadata":)" + record_json("ART1", "F") + "}");
        ASSERT_TRUE(r.ok) << r.answer << r.err;
        EXPECT_EQ(r.answer, "\"Offline cache is disabled in settings\"");
        EXPECT_FALSE(fs::exists(home.app_dir() / "face_cache"));
        EXPECT_EQ(read_text(home.app_dir() / "config.toml"), kOfflineOff); // written by the settings read when absent
        EXPECT_EQ(read_log(home.path()), "");
    }
}

TEST(FaceCache, SavesPrettyFileWithTimeOfSavingAndReadsItBack)
{
    // With the umask at 0, the folder shows as 0777 and the file as 0666.
    Umask mask(0);
    TempDir home;
    write(home.app_dir() / "config.toml", kOfflineOn);
    auto before = now();
    // The plan id has a space and a slash, and the code has a newline. The supplied timestamp 5
    // and the extra key x are not kept.
    auto r = invoke(home.path(), "save_face_to_cache", R"({"metadata":)" + record_json("ART 12/3", "CODE\n1", R"("timestamp":5,"x":[1],)") + "}");
    auto after = now();
    ASSERT_TRUE(r.ok) << r.answer << r.err;
    // Space and slash each become an underscore: "ART 12/3" maps to ART_12_3.json.
    auto file = home.app_dir() / "face_cache" / "ART_12_3.json";
    EXPECT_EQ(answer_text(r), "Cached to " + file.string());

    std::string text = read_text(file);
    auto stamp = json::parse(text).at("timestamp").get<std::uint64_t>();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // The file holds only the five fields, and the time of saving replaces the timestamp 5.
    EXPECT_EQ(text, pretty("ART 12/3", "CODE\n1", stamp));
    EXPECT_EQ(fs::status(home.app_dir() / "face_cache").permissions(), fs::perms::all);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666));
    EXPECT_EQ(names_in(home.app_dir() / "face_cache"), std::set<std::string>{"ART_12_3.json"});

    // Another plan id with the same stem reads the same file; plan_id is not compared.
    for (const char* plan_id : {"ART 12/3", "ART_12_3", "ART-12-3"}) {
        // Reading maps the plan id to a file name the same way, so all three spellings reach
        // ART_12_3.json.
        auto got = invoke(home.path(), "get_face_from_cache", json{{"planId", plan_id}}.dump());
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.answer, compact("ART 12/3", "CODE\n1", stamp));
    }

    // ART-1 and ART_1 share one file: the later save replaces it.
    ASSERT_TRUE(invoke(home.path(), "save_face_to_cache", R"({"metadata":)" + record_json("ART-1", "A") + "}").ok);
    // A hyphen also maps to an underscore, so this save overwrites the ART_1.json written by
    // "ART-1", leaving two files in all.
    ASSERT_TRUE(invoke(home.path(), "save_face_to_cache", R"({"metadata":)" + record_json("ART_1", "B") + "}").ok);
    auto got = invoke(home.path(), "get_face_from_cache", R"({"planId":"ART-1"})");
    EXPECT_EQ(json::parse(got.answer).at("face_code"), "B");
    EXPECT_EQ(names_in(home.app_dir() / "face_cache"), (std::set<std::string>{"ART_12_3.json", "ART_1.json"}));
    EXPECT_EQ(read_log(home.path()), "");
}

TEST(FaceCache, EmptyPlanIdAndUnicodeStems)
{
    TempDir home;
    write(home.app_dir() / "config.toml", kOfflineOn);
    // An empty plan id gives the file name ".json". In the UTF-8 case the expected name keeps the
    // leading characters and has an underscore in place of the last one.
    const std::pair<const char*, const char*> cases[] = {
        {"", ".json"},
        {"ART\xC3\xA9\xEF\xBC\x91\xE2\x82\xAC", "ART\xC3\xA9\xEF\xBC\x91_.json"},
    };
    for (const auto& [plan_id, name] : cases) {
        auto r = invoke(home.path(), "save_face_to_cache", R"({"metadata":)" + record_json(plan_id, "F") + "}");
        ASSERT_TRUE(r.ok) << r.answer;
        EXPECT_EQ(answer_text(r), "Cached to " + (home.app_dir() / "face_cache" / name).string());
        EXPECT_TRUE(fs::is_regular_file(home.app_dir() / "face_cache" / name));
        auto got = invoke(home.path(), "get_face_from_cache", json{{"planId", plan_id}}.dump());
        // Reading by the same plan id returns the stored plan_id unchanged, whatever its file name
        // became.
        EXPECT_EQ(json::parse(got.answer).at("plan_id"), plan_id);
    }
}

TEST(FaceCache, ReadsAcceptedFilesAndAnswersNullForTheRest)
{
    struct Case {
        const char* name;
        std::string content; // written as the file ART1.json
        std::string answer;
    };
    const std::string body = R"("plan_id":"ART1","author_name":"Author","face_code":"F","image_url":"https://img/x.jpg")";
    const Case cases[] = {
        {"extra keys dropped", "{" + body + R"(,"timestamp":9,"likes":{"a":[1,{"b":null}]}})", compact("ART1", "F", 9)},
        {"no timestamp", "{" + body + "}", compact("ART1", "F", 0)},
        {"array form", R"(["ART1","Author","F","https://img/x.jpg",3])", compact("ART1", "F", 3)},
        {"white space around", "\n\t {" + body + "} \r\n", compact("ART1", "F", 0)},
        {"not UTF-8", "{" + body + R"(,"x":"\xff"})", "null"},
        {"invalid JSON", "{" + body, "null"},
        {"trailing text", "{" + body + "} {}", "null"},
        {"no face_code", R"({"plan_id":"ART1","author_name":"A","image_url":"u"})", "null"},
        {"negative timestamp", "{" + body + R"(,"timestamp":-1})", "null"},
        {"fractional timestamp", "{" + body + R"(,"timestamp":1.5})", "null"},
        {"duplicate key", "{" + body + R"(,"face_code":"G"})", "null"},
        {"empty", "", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        // No config is written here, so reading does not depend on the offline setting.
        write(home.app_dir() / "face_cache" / "ART1.json", c.content);
        auto r = invoke(home.path(), "get_face_from_cache", R"({"planId":"ART1"})");
        ASSERT_TRUE(r.ok) << r.answer;
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_EQ(read_log(home.path()), "");
    }
}

TEST(FaceCache, OtherKindsOfEntryAnswerNullWithoutCreatingTheFolder)
{
    TempDir home;
    auto r = invoke(home.path(), "get_face_from_cache", R"({"planId":"ART1"})");
    EXPECT_EQ(r.answer, "null");
    EXPECT_FALSE(fs::exists(home.app_dir() / "face_cache"));

    fs::create_directories(home.app_dir() / "face_cache" / "ART1.json");
    ASSERT_EQ(::mkfifo((home.app_dir() / "face_cache" / "ART2.json").c_str(), 0600), 0);
    fs::create_symlink("nowhere.json", home.app_dir() / "face_cache" / "ART3.json");
    for (const char* plan_id : {"ART1", "ART2", "ART3"}) {
        SCOPED_TRACE(plan_id);
        r = invoke(home.path(), "get_face_from_cache", json{{"planId", plan_id}}.dump());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.answer, "null");
    }
    EXPECT_EQ(read_log(home.path()), "");
}

TEST(FaceCache, WriteFailuresAreIoErrorsAfterTheirRecords)
{
    TempDir home;
    write(home.app_dir() / "config.toml", kOfflineOn);
    fs::create_directories(home.app_dir() / "face_cache" / "ART1.json");
    auto r = invoke(home.path(), "save_face_to_cache", R"({"metadata":)" + record_json("ART1", "F") + "}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer, "\"IO error: Is a directory (os error 21)\"");
    auto log = read_log(home.path());
    EXPECT_NE(log.find("[vesper_lib::modules::cache][ERROR] Failed to write face cache to \"" +
                       (home.app_dir() / "face_cache" / "ART1.json").string() + "\": Is a directory (os error 21)"),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::is_directory(home.app_dir() / "face_cache" / "ART1.json"));

    TempDir file_home;
    write(file_home.app_dir() / "config.toml", kOfflineOn);
    // A plain file where the folder should be makes folder creation fail, and the file's content
    // is left untouched.
    write(file_home.app_dir() / "face_cache", "not a folder");
    r = invoke(file_home.path(), "save_face_to_cache", R"({"metadata":)" + record_json("ART1", "F") + "}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer.rfind("\"IO error: ", 0), 0u) << r.answer;
    EXPECT_NE(read_log(file_home.path()).find("[ERROR] Failed to create face_cache directory: "), std::string::npos);
    EXPECT_EQ(read_text(file_home.app_dir() / "face_cache"), "not a folder");
}

TEST(FaceCache, MalformedMetadataIsRejectedBeforeAnyWork)
{
    // Metadata is checked while arguments are read: a missing key, a repeated field, an array of 3
    // where 5 are needed, and a negative timestamp. Each fails before saved_faces exists and
    // before anything is logged.
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "invalid args `metadata` for command `save_favorite`: command save_favorite missing required key metadata"},
        {R"({"metadata":{"plan_id":"a","plan_id":"b","author_name":"","face_code":"","image_url":""}})",
         "invalid args `metadata` for command `save_favorite`: duplicate field `plan_id`"},
        {R"({"metadata":["a","b","c"]})",
         "invalid args `metadata` for command `save_favorite`: invalid length 3, expected struct FaceMetadata with 5 elements"},
        {R"({"metadata":{"plan_id":"a","author_name":"","face_code":"","image_url":"","timestamp":-3}})",
         "invalid args `metadata` for command `save_favorite`: invalid value: integer `-3`, expected u64"},
    };
    for (const auto& [args, error] : cases) {
        SCOPED_TRACE(args);
        TempDir home;
        auto r = invoke(home.path(), "save_favorite", args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.answer, json(error).dump());
        EXPECT_FALSE(fs::exists(home.app_dir() / "saved_faces"));
        EXPECT_EQ(read_log(home.path()), "");
    }
}

TEST(Favorites, SaveNamesFilesByStemAndTimeOfSaving)
{
    Umask mask(0);
    TempDir home;
    auto before = now();
    // The supplied timestamp 1 is replaced by the time of saving, as for the cache.
    auto first = invoke(home.path(), "save_favorite", R"({"metadata":)" + record_json("ART 12/3", "F", R"("timestamp":1,)") + "}");
    auto second = invoke(home.path(), "save_favorite", R"({"metadata":)" + record_json("ART 12/3", "F") + "}");
    auto empty = invoke(home.path(), "save_favorite", R"({"metadata":)" + record_json("", "E") + "}");
    auto after = now();
    ASSERT_TRUE(first.ok && second.ok && empty.ok) << first.answer << second.answer << empty.answer;

    auto dir = home.app_dir() / "saved_faces";
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::all);
    std::set<std::string> expected;
    for (const auto* r : {&first, &second, &empty}) {
        std::string text = answer_text(*r);
        ASSERT_EQ(text.rfind("Saved favorite to " + dir.string() + "/", 0), 0u) << text;
        fs::path file = text.substr(std::string("Saved favorite to ").size());
        auto record = json::parse(read_text(file));
        auto stamp = record.at("timestamp").get<std::uint64_t>();
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        // The file name is the plan id's stem, an underscore, and the save-time seconds; an empty
        // plan id gives "_<stamp>.json".
        std::string stem = record.at("plan_id") == "" ? "" : "ART_12_3";
        EXPECT_EQ(file.filename(), stem + "_" + std::to_string(stamp) + ".json");
        EXPECT_EQ(read_text(file), pretty(record.at("plan_id"), record.at("face_code"), stamp));
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666));
        expected.insert(file.filename().string());
    }
    // Two saves within one second share a file; in different seconds they do not.
    EXPECT_EQ(names_in(dir), expected);

    // Unrelated arguments are ignored, and each file yields one record.
    auto all = invoke(home.path(), "get_all_favorites", R"({"unrelated":[1,2]})");
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(json::parse(all.answer).size(), expected.size());
    EXPECT_EQ(read_log(home.path()), "");
}

TEST(Favorites, ListingTakesRegularFilesOnly)
{
    TempDir home;
    auto dir = home.app_dir() / "saved_faces";
    write(dir / "a_1.json", pretty("A", "FA", 1));
    write(dir / "no-extension", pretty("B", "FB", 2));
    write(dir / "broken.json", pretty("C", "FC", 3).substr(0, 40));
    write(dir / "extra.json", R"({"x":{"y":[]},"plan_id":"D","author_name":"Author","face_code":"FD","image_url":"https://img/x.jpg"})");
    write(home.path() / "outside.json", pretty("L", "FL", 4));
    fs::create_symlink(home.path() / "outside.json", dir / "link.json");
    fs::create_directories(dir / "folder.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    write(dir / ".x_5.json.0123456789ab.tmp", pretty("T", "FT", 5)); // saves in flight
    write(dir / ".0123456789ab.tmp", pretty("U", "FU", 6));

    auto r = invoke(home.path(), "get_all_favorites", "{}");
    ASSERT_TRUE(r.ok) << r.answer;
    std::multiset<std::string> got;
    // ordered_json keeps the answer's key order so each dump matches compact(). A multiset is used
    // because the listing order is not fixed.
    for (const auto& item : nlohmann::ordered_json::parse(r.answer))
        got.insert(item.dump());
    EXPECT_EQ(got, (std::multiset<std::string>{compact("A", "FA", 1), compact("B", "FB", 2), compact("D", "FD", 0)}));

    // The link is not removed even though its record matches.
    auto removed = invoke(home.path(), "remove_favorite", R"({"faceCode":"FL"})");
    // The record behind the symlink matches, yet removal reports it not found and logs a WARN, and
    // the link stays.
    EXPECT_EQ(removed.answer, "\"General application error: Face code not found in offline storage\"");
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_NE(read_log(home.path()).find("[vesper_lib::modules::cache][WARN] Face code not found in saved_faces: FL"), std::string::npos);

    // A match is found in a file without the .json extension, and that file is deleted.
    removed = invoke(home.path(), "remove_favorite", R"({"faceCode":"FB"})");
    EXPECT_EQ(removed.answer, "\"Removed successfully\"");
    EXPECT_FALSE(fs::exists(dir / "no-extension"));
}

TEST(Favorites, MissingFolderOrAFileInItsPlace)
{
    TempDir home;
    auto r = invoke(home.path(), "get_all_favorites", "{}");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.answer, "[]");
    r = invoke(home.path(), "remove_favorite", R"({"faceCode":"F"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer, "\"General application error: No saved faces exist\"");
    EXPECT_FALSE(fs::exists(home.app_dir() / "saved_faces"));
    EXPECT_NE(read_log(home.path()).find("[vesper_lib::modules::cache][WARN] No saved faces directory exists at \"" +
                                         (home.app_dir() / "saved_faces").string() + "\""),
              std::string::npos);

    TempDir file_home;
    auto dir = file_home.app_dir() / "saved_faces";
    // A file in the folder's place makes all three commands fail with IO errors, each with its own
    // ERROR record, and the file is left unchanged.
    write(dir, pretty("A", "F", 1));
    r = invoke(file_home.path(), "get_all_favorites", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer, "\"IO error: Not a directory (os error 20)\"");
    r = invoke(file_home.path(), "remove_favorite", R"({"faceCode":"F"})");
    EXPECT_EQ(r.answer, "\"IO error: Not a directory (os error 20)\"");
    r = invoke(file_home.path(), "save_favorite", R"({"metadata":)" + record_json("A", "F") + "}");
    EXPECT_EQ(r.answer.rfind("\"IO error: ", 0), 0u) << r.answer;
    auto log = read_log(file_home.path());
    EXPECT_NE(log.find("[ERROR] Failed to read directory saved_faces: Not a directory (os error 20)"), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR] Failed to read directory \"" + dir.string() + "\": Not a directory (os error 20)"), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR] Failed to create saved_faces directory \"" + dir.string() + "\": "), std::string::npos) << log;
    EXPECT_EQ(read_text(dir), pretty("A", "F", 1));
}

TEST(Favorites, RemovesTheFirstExactMatchOnly)
{
    TempDir home;
    auto dir = home.app_dir() / "saved_faces";
    write(dir / "a_1.json", pretty("A", "SAME", 1));
    write(dir / "b_2.json", pretty("B", "SAME", 2));
    write(dir / "c_3.json", pretty("C", "other", 3));

    // Matching is exact: different case, surrounding spaces and a prefix all miss, and no file is
    // removed.
    for (const char* code : {"same", " SAME", "SAME ", "SAM"}) {
        auto r = invoke(home.path(), "remove_favorite", json{{"faceCode", code}}.dump());
        EXPECT_EQ(r.answer, "\"General application error: Face code not found in offline storage\"") << code;
    }
    EXPECT_EQ(names_in(dir).size(), 3u);

    // The first match in listing order goes, the other stays.
    std::string first;
    // readdir order decides which of the two matching files goes first, so the test asks the
    // directory which of them it lists first.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (auto* e = ::readdir(d))
            if (first.empty() && (std::string(e->d_name) == "a_1.json" || std::string(e->d_name) == "b_2.json"))
                first = e->d_name;
        ::closedir(d);
    }
    auto r = invoke(home.path(), "remove_favorite", R"({"faceCode":"SAME"})");
    EXPECT_EQ(r.answer, "\"Removed successfully\"");
    EXPECT_FALSE(fs::exists(dir / first));
    EXPECT_EQ(names_in(dir).size(), 2u);
    // The second call removes the other match, and the third finds none.
    r = invoke(home.path(), "remove_favorite", R"({"faceCode":"SAME"})");
    EXPECT_EQ(r.answer, "\"Removed successfully\"");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"c_3.json"});
    r = invoke(home.path(), "remove_favorite", R"({"faceCode":"SAME"})");
    EXPECT_EQ(r.answer, "\"General application error: Face code not found in offline storage\"");
}

TEST(Favorites, DeletionFailureIsAnIoError)
{
    // Root ignores permission bits, so the read-only folder would not stop the deletion.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root deletes from read-only folders";
    TempDir home;
    auto dir = home.app_dir() / "saved_faces";
    write(dir / "a_1.json", pretty("A", "F", 1));
    // Without write permission on the folder, the file cannot be unlinked. The answer is the
    // "Permission denied" IO error with an ERROR record naming the file, and the file stays.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    auto r = invoke(home.path(), "remove_favorite", R"({"faceCode":"F"})");
    EXPECT_EQ(r.answer, "\"IO error: Permission denied (os error 13)\"");
    EXPECT_NE(read_log(home.path()).find("[ERROR] Failed to remove favorite file \"" + (dir / "a_1.json").string() +
                                         "\": Permission denied (os error 13)"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "a_1.json"));
}
