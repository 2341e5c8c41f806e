// The asset scheme in the real web view: files of image_cache only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <fstream>
#include <thread>

#include <httplib.h>
#include <sys/inotify.h>
#include <unistd.h>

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

// The largest cached file the scheme serves.
constexpr std::uintmax_t kPictureLimit = std::uintmax_t{32} << 20;

// A 1 x 1 PNG.
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                              0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
                              0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// An outside site on loopback whose /attack.html, shown in a frame of the
// app's page, tries the asset address in ?asset= with <img> (with and
// without a referrer), fetch (CORS and no-cors) and a CSS background (of
// css.jpg beside it), and posts what it learnt to the parent.
constexpr const char* kAttackPage = R"html(<!doctype html><html><body><script>
const asset = new URLSearchParams(location.search).get("asset");
const image = (policy) => new Promise((resolve) => {
    const img = new Image();
    if (policy) img.referrerPolicy = policy;
    img.onload = () => resolve("loaded " + img.naturalWidth + "x" + img.naturalHeight);
    img.onerror = () => resolve("error");
    img.src = asset + (policy ? "?" + policy : "");
});
(async () => {
    const out = { img: await image(""), imgNoReferrer: await image("no-referrer"), imgUnsafeUrl: await image("unsafe-url") };
    try { const r = await fetch(asset); out.fetch = r.status + " " + (await r.text()).length; } catch (e) { out.fetch = "refused"; }
    try { const r = await fetch(asset + "?no-cors", { mode: "no-cors" }); out.fetchNoCors = r.type; } catch (e) { out.fetchNoCors = "refused"; }
    // The background names a file of its own, which the test watches.
    const div = document.createElement("div");
    div.style.cssText = "width:8px;height:8px;background-image:url('" + asset.replace("viewed.jpg", "css.jpg") + "')";
    document.body.appendChild(div);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    parent.postMessage(JSON.stringify(out), "*");
})();
</script></body></html>)html";

// The attacker's site: /attack.html, shown as a frame of the app page.
RoutedSite attack_site()
{
    return RoutedSite([](httplib::Server& server) {
        server.Get("/attack.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kAttackPage, "text/html");
        });
    });
}

void write_png(const fs::path& path)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

} // namespace

TEST(AssetScheme, OutsideFramesLearnNothingOfCachedFilesWhileThePageShowsThem)
{
    TempDir data;
    const fs::path cache = data.app_dir() / "image_cache";
    fs::create_directories(cache);
    write_png(cache / "viewed.jpg");
    write_png(cache / "css.jpg");
    RoutedSite site = attack_site();

    // Whether anything opens css.jpg, which only the frame's CSS names.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (cache / "css.jpg").c_str(), IN_OPEN), 0);
    auto run = run_page(data.path(), "asset_outside.js",
                        {.args = {{"outside", site.origin() + "/attack.html"}, {"image", (cache / "viewed.jpg").string()}}});
    char events[4096];
    const ssize_t opened = ::read(watch, events, sizeof events);
    ::close(watch);
    ASSERT_TRUE(run.result) << run.describe();
    EXPECT_LE(opened, 0) << "the frame's CSS background reached the file";
    const auto& frame = (*run.result)["frame"];
    SCOPED_TRACE(frame.dump());
    for (const char* way : {"img", "imgNoReferrer", "imgUnsafeUrl"})
        EXPECT_EQ(frame[way], "error") << way;
    EXPECT_EQ(frame["fetch"], "refused");
    EXPECT_EQ(frame["fetchNoCors"], "refused");
    // The app's own page still shows it.
    EXPECT_EQ((*run.result)["own"], nlohmann::json::array({1, 1}));
}

TEST(AssetScheme, ALinkedScopeFolderServesNothing)
{
    // image_cache is a link to the data folder itself, or to a folder
    // outside; neither widens what the scheme serves.
    TempDir data;
    const fs::path app = data.app_dir();
    fs::create_directories(app);
    fs::create_directories(data.path() / "elsewhere");
    std::ofstream(app / "config.toml") << "SECRET-CONFIG";
    write_png(app / "pic.jpg");
    write_png(data.path() / "elsewhere" / "pic.jpg");
    fs::create_symlink(app, app / "image_cache");

    nlohmann::json args;
    args["urls"] = nlohmann::json::array();
    args["paths"] = {(app / "image_cache" / "config.toml").string(), (app / "image_cache" / "pic.jpg").string()};
    args["image"] = (app / "image_cache" / "pic.jpg").string();
    auto to_data = run_page(data.path(), "asset_scheme.js", {.args = args});
    ASSERT_TRUE(to_data.result) << to_data.describe();

    fs::remove(app / "image_cache");
    fs::create_symlink(data.path() / "elsewhere", app / "image_cache");
    auto to_elsewhere = run_page(data.path(), "asset_scheme.js", {.args = args});
    ASSERT_TRUE(to_elsewhere.result) << to_elsewhere.describe();

    for (const auto* run : {&to_data, &to_elsewhere}) {
        for (const auto& r : (*run->result)["results"]) {
            SCOPED_TRACE(r.dump());
            EXPECT_EQ(r.value("status", 0), 403);
            EXPECT_EQ(r.value("body", "").find("SECRET"), std::string::npos);
        }
        EXPECT_TRUE((*run->result)["image"].is_null());
    }
}

TEST(AssetScheme, AHugeCachedFileIsStreamedWithoutStallingTheMainLoop)
{
    TempDir data;
    const fs::path cache = data.app_dir() / "image_cache";
    fs::create_directories(cache);
    constexpr std::uintmax_t kSize = kPictureLimit; // the largest file served
    {
        std::ofstream(cache / "huge.jpg", std::ios::binary) << "\xff\xd8\xff";
    }
    fs::resize_file(cache / "huge.jpg", kSize); // sparse: nothing of it on disk

    PageOptions options{.args = {{"path", (cache / "huge.jpg").string()}, {"bytes", kSize}}, .script_timeout_seconds = 240};
    // AddressSanitizer keeps up to 256 MB of freed memory in quarantine,
    // which would count as growth: keep its quarantine small here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=8";
    auto run = run_page(data.path(), "asset_large.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(r["bytes"].get<std::uintmax_t>(), kSize);
    // A stall is how much later than its 50 ms the harness's timer ran at
    // worst. The engine reads the stream a piece per main-loop turn, and
    // alone (controlStallMs: a Blob of the same size read in the page) it
    // stalls the loop by up to a few hundred ms on a small, loaded machine;
    // reading a whole 300 MB file on the main thread stalled it for 9 s.
    EXPECT_LT(r["worstStallMs"].get<double>() - 50.0, 2000.0);
    // The engine queues what it has read and the page has not taken yet, so
    // on a slow machine the window may hold up to the whole file in the
    // engine's messages (under AddressSanitizer their shadow memory too), but
    // never that and a copy of the file of its own: a window that read the
    // file grew by 1.75 times its size on a fast machine, and by more the
    // slower the page reads.
    EXPECT_LT(r["peakGrowthKb"].get<double>(), 1.5 * static_cast<double>(kSize) / 1024);
}

TEST(AssetScheme, CachedFilesOverThePictureLimitAreRefused)
{
    TempDir data;
    const fs::path cache = data.app_dir() / "image_cache";
    fs::create_directories(cache);
    {
        std::ofstream(cache / "over.jpg", std::ios::binary) << "\xff\xd8\xff";
    }
    fs::resize_file(cache / "over.jpg", kPictureLimit + 1);
    nlohmann::json args;
    args["urls"] = nlohmann::json::array();
    args["paths"] = {(cache / "over.jpg").string()};
    args["image"] = (cache / "over.jpg").string();
    auto run = run_page(data.path(), "asset_scheme.js", {.args = args});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = (*run.result)["results"].at(0);
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r.value("status", 0), 403);
    EXPECT_EQ(r.value("body", ""), "the file is larger than the 32 MiB limit for a picture");
    EXPECT_TRUE((*run.result)["image"].is_null());
}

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
