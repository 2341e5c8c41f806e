// The asset scheme in the real web view: files of image_cache only.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "window/page.h"

namespace vesper::test {

namespace fs = std::filesystem;

namespace {

std::string encode_all(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else
            out += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return out;
}

// A 1 x 1 PNG.
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                              0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
                              0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

} // namespace

TEST(AssetScheme, ServesCachedFilesAndRefusesEverythingElse)
{
    TempDir data;
    const fs::path app = data.app_dir();
    const fs::path cache = app / "image_cache";
    fs::create_directories(cache / "sub");
    fs::create_directories(data.path() / "outside");
    std::ofstream(cache / "pic.jpg", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
    std::ofstream(cache / "text.jpg") << "inside";
    std::ofstream(cache / ".hidden.jpg") << "dotfile";
    std::ofstream(app / "config.toml") << "SECRET-CONFIG";
    std::ofstream(data.path() / "outside" / "x.jpg") << "SECRET-OUTSIDE";
    fs::create_symlink("../config.toml", cache / "relative-out.jpg");
    fs::create_symlink("/etc/passwd", cache / "passwd.jpg");
    fs::create_symlink("relative-out.jpg", cache / "chain.jpg");
    fs::create_symlink(data.path() / "outside", cache / "linked-dir");
    fs::create_symlink("text.jpg", cache / "inside-link.jpg");
    const std::string c = cache.string();
    const std::string prefix = "asset://localhost/";

    nlohmann::json args;
    args["paths"] = {c + "/text.jpg", c + "/inside-link.jpg", app.string() + "/config.toml", c + "/../config.toml",
                     c + "/relative-out.jpg", c + "/passwd.jpg", c + "/chain.jpg", c + "/linked-dir/x.jpg",
                     c + "/sub", c + "/.hidden.jpg", "/etc/passwd", c + "/missing.jpg"};
    args["urls"] = {
        prefix + encode_all(c) + "%2F%2e%2e%2Fconfig.toml",
        prefix + encode_all(c) + "%2F..%2fconfig.toml",
        prefix + encode_all(c) + "%2F%252e%252e%2Fconfig.toml",
        prefix + encode_all(c) + "%5C..%5Cconfig.toml",
        prefix + encode_all(c) + "%2Ftext.jpg%00.png",
        prefix + encode_all(c) + "%2F%ff.jpg",
        prefix + encode_all(c.substr(1)) + "%2Ftext.jpg", // relative
        "asset://localhost" + c + "/text.jpg",           // not one encoded segment
        "asset://evil/" + encode_all(c + "/text.jpg"),
    };
    args["image"] = c + "/pic.jpg";
    args["race"] = c + "/race.jpg";
    args["raceDone"] = c + "/race-done.jpg";
    std::ofstream(cache / "race.jpg") << "RACE-INSIDE";

    // Swaps a cached file for a link to an outside file 10,000 times while
    // the page asks for it; starts as the window opens (the key file appears).
    const fs::path key_file = data.path() / "key";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop && !fs::exists(key_file))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const fs::path race = cache / "race.jpg", tmp_file = cache / "race.tmp", tmp_link = cache / "race.lnk";
        for (int i = 0; i < 10000 && !stop; ++i) {
            std::error_code ec;
            fs::create_symlink(data.path() / "outside" / "x.jpg", tmp_link, ec);
            fs::rename(tmp_link, race, ec);
            std::ofstream(tmp_file) << "RACE-INSIDE";
            fs::rename(tmp_file, race, ec);
        }
        std::ofstream(cache / "race-done.jpg") << "done";
    });
    auto run = run_page(data.path(), "asset_scheme.js",
                        {.args = args, .env = {{"VESPER_TEST_KEY_FILE", key_file.string()}}, .script_timeout_seconds = 120});
    stop = true;
    swapper.join();
    ASSERT_TRUE(run.result) << run.describe();
    const auto& results = (*run.result)["results"];

    std::map<std::string, nlohmann::json> by_path;
    for (const auto& r : results)
        if (r.contains("path"))
            by_path[r["path"]] = r;
    EXPECT_EQ(by_path[c + "/text.jpg"]["status"], 200);
    EXPECT_EQ(by_path[c + "/text.jpg"]["body"], "inside");
    EXPECT_EQ(by_path[c + "/inside-link.jpg"]["body"], "inside");
    for (const auto& r : results) {
        if (r.contains("path") && (r["path"] == c + "/text.jpg" || r["path"] == c + "/inside-link.jpg"))
            continue;
        SCOPED_TRACE(r.dump());
        EXPECT_EQ(r.value("status", 0), 403);
        const std::string body = r.value("body", "");
        EXPECT_EQ(body.find("SECRET"), std::string::npos);
        EXPECT_EQ(body.find("root:"), std::string::npos);
    }
    EXPECT_EQ((*run.result)["image"], nlohmann::json::array({1, 1}));
    for (const auto& seen : (*run.result)["race"])
        EXPECT_TRUE(seen == "RACE-INSIDE" || seen == "403") << seen;
    EXPECT_GT((*run.result)["raceRequests"].get<int>(), 0);
}

} // namespace vesper::test
