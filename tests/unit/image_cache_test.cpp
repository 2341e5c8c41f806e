// download_and_cache_image through the dispatcher, against the stand-in
// picture server.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/fileio.h"
#include "modules/cache/image_cache.h"
#include "services_fixture.h"

using namespace vesper::test;
using vesper::fake::ScriptedReply;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Log target that failure records are filed under; the failure test searches the log for "[" +
// this + "]" followed by the record text.
constexpr const char* kApiTarget = "vesper_lib::api::image_cache";
// The User-Agent value the download must send, compared byte for byte with the head of the first
// request.
constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";

// The fixture helpers derive every path from home.app_dir(), so cached(url) is the exact file a
// download of url should write, and its path string is what the command should answer.
class ImageCache : public ServicesTest {
protected:
    fs::path cache_dir() const { return home.app_dir() / "image_cache"; }
    fs::path cached(const std::string& url) const { return cache_dir() / vesper::image_cache_name(url); }
    // Sends the command through the dispatcher with the URL as its only argument and the fixture's
    // default call options.
    InvokeResult download(const std::string& url) { return call("download_and_cache_image", {{"url", url}}); }
};

// Returns the sorted file names in dir. The error_code overload turns a missing folder into an
// empty list instead of an exception, and sorting lets a whole list be compared in one
// expectation.
std::vector<std::string> folder_entries(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The name is fixed text for fixed input and depends on the whole URL, query included, so two URLs
// that differ only in a query parameter get separate files. Every name ends in ".jpg".
TEST(ImageCacheName, HashOfTheUrlText)
{
    EXPECT_EQ(vesper::image_cache_name("abc"), "17224545590736200989.jpg");
    EXPECT_EQ(vesper::image_cache_name("https://127.0.0.1/pictures/plan-10001.jpg"), "13666175946389145496.jpg");
    EXPECT_NE(vesper::image_cache_name("https://x/p.jpg?s=1"), vesper::image_cache_name("https://x/p.jpg?s=2"));
}

// For each format, the first call must fetch once and store the bytes verbatim. The second call
// must answer the same path while the request count stays at one, so a hit never touches the
// server.
TEST_F(ImageCache, MissDownloadsOnceThenHitsWithoutNetwork)
{
    // PNG and WebP pictures too are kept under ".jpg", bytes unchanged.
    for (const char* picture : {"plan-10001.jpg", "plan-10002.png", "plan-10003.webp"}) {
        SCOPED_TRACE(picture);
        // Clearing the requests for each picture makes the counts below refer to this picture
        // alone.
        services.clear_requests();
        auto url = services.picture_url(picture);
        auto first = download(url);
        ASSERT_TRUE(first.ok) << first.answer << first.err;
        EXPECT_EQ(text_of(first), cached(url).string());
        EXPECT_EQ(read_text(cached(url)), services.picture_bytes(picture));
        auto sent = services.requests();
        ASSERT_EQ(sent.size(), 1u);
        // The whole request head is checked, so any added header, a non-empty Referer or a
        // different User-Agent breaks this.
        EXPECT_EQ(sent[0].head, fmt::format("GET /pictures/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nReferer:\r\n"
                                            "User-Agent: {}\r\n\r\n",
                                            picture, services.server().port(), kUserAgent));

        auto second = download(url);
        ASSERT_TRUE(second.ok);
        EXPECT_EQ(second.answer, first.answer);
        EXPECT_EQ(services.requests().size(), 1u);
    }
    // Nothing but the pictures is left in the folder.
    EXPECT_EQ(folder_entries(cache_dir()).size(), 3u);
    // Successes and cache hits write no log records at all.
    EXPECT_EQ(log(), "");

    // The folder must carry the default mode, 0777 less the process umask; with umask 022 that is
    // 0755. umask can only be read by setting it, so it is set to 0 and restored at once.
    struct stat st {};
    ASSERT_EQ(::stat(cache_dir().c_str(), &st), 0);
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
}

// The hit test is existence alone. An empty file at the cached path of "abc", which is not even a
// URL, is answered as the picture with no request made.
TEST_F(ImageCache, AnyFileAtThePathIsTheAnswer)
{
    fs::create_directories(cache_dir());
    std::ofstream(cached("abc")).close(); // empty
    auto r = download("abc");
    ASSERT_TRUE(r.ok) << r.answer;
    EXPECT_EQ(text_of(r), cached("abc").string());
    EXPECT_TRUE(services.requests().empty());
}

// Each failure runs in a fresh home, so the absence of image_cache shows that not even the folder
// was created. Answers and records are matched as prefixes because their tails hold the HTTP
// library's text.
TEST_F(ImageCache, FailuresWriteNothing)
{
    // The body is 300000 bytes but the connection closes after 5000, so reading fails mid-body;
    // hang_up closes without any reply.
    auto cut = ScriptedReply::bytes(std::string(300000, 'j'), "image/jpeg");
    cut.close_after = 5000;
    auto hang_up = ScriptedReply();
    hang_up.hang_up = true;
    services.script("/status/404", ScriptedReply::bytes("<html>missing</html>", "text/html", 404));
    // 304 is outside 2xx and fails on its status. 204 is a 2xx with no body, so it reaches the
    // empty-image check, as the cases below expect.
    services.script("/status/304", ScriptedReply::bytes("", "image/jpeg", 304));
    services.script("/status/299", ScriptedReply::bytes("odd", "image/jpeg", 299));
    services.script("/status/204", ScriptedReply::bytes("", "image/jpeg", 204));
    services.script("/cut", cut);
    services.script("/hang-up", hang_up);
    struct Case {
        const char* name;
        std::string url;
        std::string answer; // prefix
        std::string record; // prefix, with its level
    };
    const std::string u = services.base_url();
    const Case cases[] = {
        {"not a URL", "abc", "Network error: error sending request: ",
         "[ERROR] Image cache download failed for abc: error sending request: "},
        {"ftp", "ftp://127.0.0.1/x.jpg", "Network error: ", "[ERROR] Image cache download failed for ftp://127.0.0.1/x.jpg: "},
        {"404", u + "/status/404", "General application error: Image download failed with status: 404 Not Found",
         "[ERROR] Image cache download returned HTTP 404 Not Found for " + u + "/status/404"},
        {"304", u + "/status/304", "General application error: Image download failed with status: 304 Not Modified",
         "[ERROR] Image cache download returned HTTP 304 Not Modified for "},
        {"empty 200", u + "/pictures/empty", "General application error: Downloaded image is empty",
         "[ERROR] Downloaded image is empty from " + u + "/pictures/empty"},
        {"empty 204", u + "/status/204", "General application error: Downloaded image is empty",
         "[ERROR] Downloaded image is empty from "},
        {"cut mid-body", u + "/cut", "Network error: error reading response body: ",
         "[ERROR] Failed to read image cache response bytes: error reading response body: "},
        {"no answer", u + "/hang-up", "Network error: error sending request: ",
         "[ERROR] Image cache download failed for "},
        {"redirect loop", u + "/pictures/loop", "Network error: error sending request: ",
         "[ERROR] Image cache download failed for " + u + "/pictures/loop: "},
        {"eleven redirects", u + "/pictures/hop/11/plan-10001.jpg", "Network error: error sending request: ",
         "[ERROR] Image cache download failed for "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        // Invokes against the fresh home instead of the fixture's, passing the fixture's
        // environment.
        auto r = invoke(fresh.path(), "download_and_cache_image", json({{"url", c.url}}).dump(), {.env = env});
        EXPECT_FALSE(r.ok);
        // rfind(prefix, 0) == 0 is a starts-with test.
        EXPECT_EQ(text_of(r).rfind(c.answer, 0), 0u) << r.answer;
        auto log = read_log(fresh.path());
        EXPECT_NE(log.find(std::string("[") + kApiTarget + "]" + c.record), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(fresh.app_dir() / "image_cache"));
    }

    // A 2xx status other than 200 is a success.
    auto odd = download(u + "/status/299");
    ASSERT_TRUE(odd.ok) << odd.answer;
    EXPECT_EQ(read_text(text_of(odd)), "odd");
}

// Ten redirect hops plus the final fetch make eleven requests. The cache name comes from the URL
// asked for, not the one finally reached.
TEST_F(ImageCache, TenRedirectsAreFollowed)
{
    auto url = services.picture_url("hop/10/plan-10002.png");
    auto r = download(url);
    ASSERT_TRUE(r.ok) << r.answer;
    EXPECT_EQ(text_of(r), cached(url).string());
    EXPECT_EQ(read_text(cached(url)), services.picture_bytes("plan-10002.png"));
    EXPECT_EQ(services.requests().size(), 11u);
}

// The largest picture allowed, with its length declared and without.
TEST_F(ImageCache, PictureAtTheSizeLimitIsStoredWhole)
{
    // The body is exactly kPictureFileLimit bytes and must be stored whole, once with a declared
    // length and once read until the connection closes.
    std::string big(vesper::kPictureFileLimit, '\x5a');
    for (bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "declared" : "until the connection closes");
        auto reply = ScriptedReply::bytes(big, "image/jpeg");
        reply.until_close = !declared;
        services.script("/big.jpg", reply);
        // The query string gives each round its own cache name, so the second round is not a hit
        // on the first round's file.
        const auto u = url(declared ? "/big.jpg?declared" : "/big.jpg");
        // A generous time-out: the machine may be busy with other tests.
        auto r = call("download_and_cache_image", {{"url", u}}, {.timeout = std::chrono::seconds(180)});
        ASSERT_TRUE(r.ok) << r.answer;
        EXPECT_EQ(read_text(cached(u)), big);
    }
}

TEST_F(ImageCache, FolderThatCannotBeCreatedIsAnIoError)
{
    fs::create_directories(home.app_dir());
    // A plain file named like the folder means the cached file cannot exist under it. The miss
    // path therefore downloads, then fails to create the folder, and the answer carries the OS
    // text with its error number.
    std::ofstream(cache_dir()).close(); // a file where the folder should be
    auto r = download(services.picture_url("plan-10001.jpg"));
    // The file at the folder's place hides the cache path, so a download happens.
    EXPECT_FALSE(r.ok);
    auto text = text_of(r);
    ASSERT_EQ(text.rfind("IO error: ", 0), 0u) << text;
    EXPECT_NE(text.find(" (os error "), std::string::npos) << text;
    // After the "IO error: " prefix is removed, the record must hold the same OS text as the
    // answer.
    EXPECT_TRUE(has_record("ERROR", "vesper_lib::modules::cache",
                           "Failed to create image_cache directory: " + text.substr(std::string("IO error: ").size())))
        << log();
}

TEST_F(ImageCache, UnwritableFolderIsAnIoErrorWithThePath)
{
    // Root ignores the folder's missing write bit, so the write would succeed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    fs::create_directories(cache_dir());
    // Owner read and search only: the folder exists and the miss check works, but writing the file
    // fails with error 13, and the record quotes the full cached path.
    fs::permissions(cache_dir(), fs::perms::owner_read | fs::perms::owner_exec);
    auto url = services.picture_url("plan-10001.jpg");
    auto r = download(url);
    EXPECT_EQ(text_of(r), "IO error: Permission denied (os error 13)");
    EXPECT_TRUE(has_record("ERROR", "vesper_lib::modules::cache",
                           fmt::format("Failed to write cached image to \"{}\": Permission denied (os error 13)",
                                       cached(url).string())))
        << log();
}

TEST_F(ImageCache, OverlappingCallsForOneUrlBothAnswerThePath)
{
    // The 300 ms delay keeps the first reply in flight while the second call starts, so the two
    // calls overlap.
    auto delayed = ScriptedReply::bytes(services.picture_bytes("plan-10004.jpg"), "image/jpeg");
    delayed.delay = std::chrono::milliseconds(300);
    services.script("/slow.jpg", delayed);
    auto u = url("/slow.jpg");
    // Each result is written by its own thread and read only after both joins.
    InvokeResult a, b;
    std::thread first([&] { a = download(u); });
    std::thread second([&] { b = download(u); });
    first.join();
    second.join();
    ASSERT_TRUE(a.ok && b.ok) << a.answer << b.answer;
    EXPECT_EQ(a.answer, b.answer);
    EXPECT_EQ(read_text(cached(u)), services.picture_bytes("plan-10004.jpg"));
    // Exactly one file remains, named for the URL: the overlapping writes leave neither a second
    // file nor a temporary one.
    EXPECT_EQ(folder_entries(cache_dir()), std::vector<std::string>{vesper::image_cache_name(u)});
}
