// The face pages in the real window, driven as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "fake_services/fake_services.h"
#include "fake_services/sample_data.h"
#include "modules/share/qr_code.h"
#include "platform/image/image.h"
#include "window/page.h"

namespace vesper::test {

namespace {

using nlohmann::json;

// Creates the parent folders first, so a file can go into a cache or save folder that does not
// exist yet; binary mode keeps PNG bytes unaltered.
void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A screenshot-like PNG: grey surroundings with the code in a white (or, inverted, black) box.
std::string qr_screenshot(const std::string& text, bool inverted)
{
    // Builds a 480 x 360 grey canvas and a 240 x 240 box whose code is drawn at (20, 20) with a
    // side of 200, leaving a 20-pixel margin; the box is pasted at (120, 60), which centres it:
    // (480 - 240) / 2 = 120 and (360 - 240) / 2 = 60. EXPECT_TRUE records a failed encoding
    // without stopping the test.
    const std::uint8_t grey[4] = {60, 60, 70, 255};
    image::RgbaImage shot(480, 360, grey);
    auto qr = share::encode_qr(text);
    EXPECT_TRUE(qr.has_value());
    const std::uint8_t white[4] = {255, 255, 255, 255};
    image::RgbaImage box(240, 240, white);
    share::draw_qr(box, *qr, 20, 20, 200);
    // Inverting touches only the three colour bytes of each 4-byte pixel, so alpha stays 255 and a
    // white 255 becomes black 0.
    if (inverted)
        for (std::size_t i = 0; i < box.pixels.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                box.pixels[i + c] = static_cast<std::uint8_t>(255 - box.pixels[i + c]);
    // Copied row by row because the canvas rows are wider than the box rows: each of the 240 rows
    // is 240 * 4 = 960 bytes, written starting at column 120 of canvas row 60 + y.
    for (std::uint32_t y = 0; y < box.height; ++y)
        std::copy_n(box.pixel(0, y), box.width * 4, shot.pixel(120, 60 + y));
    auto png = image::encode_png(shot);
    EXPECT_TRUE(png.has_value());
    return *png;
}

// The stand-in services and the variables that point the window at them.
struct Services {
    // Members are initialised in declaration order, so dir and fake already exist when env is
    // built from the fake's environment and the certificate path inside dir.
    TempDir dir;
    fake::FakeServices fake;
    std::map<std::string, std::string> env = fake.environment(dir.path() / "ca.pem");
};

// A tiny picture: once it exists under image_cache, a page waiting for it goes on.
void release(const std::filesystem::path& path)
{
    // The picture is written under a temporary name and then renamed, so a page polling for the
    // path never sees a half-written file. ASSERT_TRUE returns from this void function on failure,
    // before anything is written.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    auto png = image::encode_png(image::RgbaImage(1, 1, white));
    ASSERT_TRUE(png.has_value());
    write_bytes(path.string() + ".tmp", *png);
    std::filesystem::rename(path.string() + ".tmp", path);
}

// Reads the clipboard (of the given type) through another process until check() accepts it.
std::string wait_for_clipboard(const std::function<bool(const std::string&)>& check, const char* type = nullptr)
{
    // Polls another process's view of the clipboard every 200 ms for up to 40 s, each read limited
    // to 5 s. A non-zero exit, for example while nothing owns the clipboard yet, counts as not
    // yet. The last text read is returned even when check never accepted it, so the caller's
    // comparison shows what was there.
    std::vector<std::string> argv = {"xclip", "-o", "-selection", "clipboard"};
    if (type) {
        argv.push_back("-t");
        argv.push_back(type);
    }
    std::string last;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40); std::chrono::steady_clock::now() < end;) {
        auto read = run_program(argv, {.timeout = std::chrono::seconds(5)});
        last = read.out;
        if (read.exit_code == 0 && check(last))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return last;
}

// Runs a page script while the test reads the clipboard; the page waits for the release file.
PageRun run_holding(const std::filesystem::path& data_home, const std::string& script, PageOptions options,
                    const std::function<void()>& while_open)
{
    // The release file is removed first, so one left by an earlier run in the same data folder
    // cannot let the page go on at once. The page runs on a worker thread while while_open runs
    // here; only after while_open returns is the file created and the page's result awaited. The
    // lambda captures options and script by reference, which holds because page.get() is called
    // before they go out of scope.
    const auto hold = data_home / "com.brindle.zephra-face-converter" / "image_cache" / "release.png";
    std::filesystem::create_directories(hold.parent_path());
    std::filesystem::remove(hold);
    options.args["holdUntil"] = hold.string();
    auto page = std::async(std::launch::async, [&] { return run_page(data_home, script, options); });
    while_open();
    release(hold);
    return page.get();
}

// A linear search of the sample plans; an unknown id throws, so a mistyped id ends the test
// instead of yielding a wrong plan.
const fake::SamplePlan& plan(const std::string& id)
{
    for (const auto& p : fake::sample_data().plans)
        if (p.plan_id == id)
            return p;
    throw std::runtime_error("no sample plan " + id);
}

// Collects, in the order received, the JSON bodies posted to the community list path, so tests can
// check the page numbers and filters the page asked for; a body that is not JSON makes json::parse
// throw.
std::vector<json> community_requests(const Services& s)
{
    std::vector<json> bodies;
    for (const auto& r : s.fake.requests_to(std::string("/") + fake::kCommunityId + "/dress/face/plan"))
        bodies.push_back(json::parse(r.body));
    return bodies;
}

// Only checks that DISPLAY is set; the tests that read the clipboard through xclip skip without
// it.
bool has_display() { return std::getenv("DISPLAY") != nullptr; }

// The path's requests whose numbers (from 1) are in `failing` are hung up
// on; the others are answered as usual.
void fail_requests(Services& services, const std::string& path, std::set<int> failing)
{
    // The counter lives in a shared_ptr because the script lambda is kept by the fake after this
    // call returns. The pre-increment numbers requests from 1: with {1, 3}, requests 1 and 3 are
    // hung up on and 2 and 4 get the standard reply. The fake is captured by reference, so
    // services must outlive every request.
    auto count = std::make_shared<std::atomic<int>>(0);
    services.fake.script(path, [&fake = services.fake, count, failing](const fake::RecordedRequest& request) {
        if (!failing.contains(++*count))
            return fake.standard(request);
        fake::ScriptedReply reply;
        reply.hang_up = true;
        return reply;
    });
}


// The services' variables, and APPDIR under `data`: the test host runs outside
// the build output folder, so the share card's font is found the way an
// installed program finds it.
std::map<std::string, std::string> with_card_font(const Services& services, const TempDir& data)
{
    // Builds appdir/usr/lib/Vesper/resources as a link to the resources folder two levels above
    // the host binary, then sets APPDIR to appdir. The services' variables are copied, so
    // services.env is left unchanged. Creating the link throws if it already exists, so each call
    // needs a fresh data folder.
    const auto lib = data.path() / "appdir" / "usr" / "lib" / "Vesper";
    std::filesystem::create_directories(lib);
    std::filesystem::create_directory_symlink(std::filesystem::path(VESPER_WINDOW_HOST).parent_path().parent_path() / "resources",
                                              lib / "resources");
    auto env = services.env;
    env["APPDIR"] = (data.path() / "appdir").string();
    return env;
}

// A C library locale built from its source into dir/NAME, for processes given
// LOCPATH=dir; false where the tools or the sources are missing.
bool build_locale(const std::filesystem::path& dir, const std::string& source, const std::string& name)
{
    // The exit code of localedef is ignored; the locale counts as built only when its LC_NUMERIC
    // file exists, the category that digit grouping depends on.
    run_program({"localedef", "-i", source, "-f", "UTF-8", (dir / name).string()}, {.timeout = std::chrono::seconds(60)});
    return std::filesystem::exists(dir / name / "LC_NUMERIC");
}

} // namespace

// Four files cover the cases: a code on a light box, a code on an inverted dark box, a picture
// without any code, and a text file. The script drops them in order, so the later failures still
// show the code found in the inverted picture.
TEST(FaceFetcherPage, BlankCodeIsRefusedAndQrScreenshotsFillTheInputWithoutFetching)
{
    TempDir data;
    const auto dir = data.app_dir() / "image_cache";
    write_bytes(dir / "qr.png", qr_screenshot("ARTaMlpK9coPkbgDkez", false));
    write_bytes(dir / "inverted.png", qr_screenshot("yysls_facedata_0_f00d1e", true));
    const std::uint8_t sky[4] = {120, 170, 230, 255};
    write_bytes(dir / "plain.png", *image::encode_png(image::RgbaImage(200, 120, sky)));
    write_bytes(dir / "notes.txt", "not a picture");

    auto run = run_page(data.path(), "face_fetcher_qr.js",
                        {.args = {{"qr", (dir / "qr.png").string()},
                                  {"inverted", (dir / "inverted.png").string()},
                                  {"plain", (dir / "plain.png").string()},
                                  {"text", (dir / "notes.txt").string()}}});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    // A code made only of spaces counts as blank: the fetch error is shown and no result appears.
    EXPECT_EQ(r["blank"], json::parse(R"({"code":"   ","qrMessage":"","fetchError":"Please enter a face plan code.","result":false})"));
    // A found code replaces the input and clears the fetch error; nothing is fetched.
    EXPECT_EQ(r["picked"], json::parse(R"({"code":"ARTaMlpK9coPkbgDkez","qrMessage":"","fetchError":"","result":false})"));
    EXPECT_EQ(r["highlighted"], true);
    // The inverted picture is still read, and the code it holds replaces the one picked before.
    EXPECT_EQ(r["droppedInverted"]["code"], "yysls_facedata_0_f00d1e");
    EXPECT_EQ(r["droppedInverted"]["result"], false);
    // A picture without a code leaves the last found code in place and reports only the QR
    // message.
    EXPECT_EQ(r["noCode"], json::parse(R"({"code":"yysls_facedata_0_f00d1e","qrMessage":"No QR code found in image","fetchError":"","result":false})"));
    EXPECT_EQ(r["notImage"]["qrMessage"], "Please upload an image file");
    EXPECT_EQ(r["notImage"]["code"], "yysls_facedata_0_f00d1e");
}

} // namespace vesper::test

namespace vesper::test {

// The page is held open until the clipboard holds the plan's face data, since the copy has to be
// read while the window still owns the clipboard.
TEST(FaceFetcherPage, TypedArtCodeIsFetchedShownAndCopied)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display";
    Services services;
    TempDir data;
    const auto& p = plan("10001");
    std::string clipboard;
    auto run = run_holding(data.path(), "face_fetcher_fetch.js",
                           {.args = {{"code", "ART10001"}, {"bad", "ART99999"}}, .env = services.env},
                           [&] { clipboard = wait_for_clipboard([&](const std::string& t) { return t == p.face_data; }); });
    EXPECT_EQ(clipboard, p.face_data);
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    EXPECT_EQ(r["author"], p.author);
    // The message is shown wrapped in double quotes.
    EXPECT_EQ(r["message"], "\"" + p.message + "\"");
    ASSERT_EQ(r["tiles"].size(), 3u) << r.dump();
    EXPECT_EQ(r["tiles"][0].get<std::string>().rfind("Likes ", 0), 0u);
    EXPECT_EQ(r["tiles"][2], "Server Host " + std::to_string(p.hostnum));
    // Shown from the stand-in's plain-HTTP address: the web view loads it itself.
    EXPECT_EQ(r["picture"], services.fake.plain_picture_url(p.picture));
    EXPECT_EQ(r["pictureShown"], true);
    EXPECT_EQ(r["faceData"], p.face_data);
    EXPECT_EQ(r["toasts"], json::array({"Copied face code to clipboard!"}));
    // An answer without face data, after the kind of the page error.
    EXPECT_EQ(r["badError"], "Error: Invalid response format");
    EXPECT_EQ(r["badResult"], false);
    // Exactly two fetches, one for the good code and one for the bad one: neither is repeated.
    EXPECT_EQ(services.fake.requests_to("/flk/face_community/get_face_plan_data").size(), 2u);
}

// No display check: this page copies nothing, so xclip is never run.
TEST(PlayerLookupPage, FoundPlayerShowsTheCachedShotAndAMissingOneTheRejection)
{
    Services services;
    TempDir data;
    const std::string long_name = fake::sample_data().players.back().nickname;
    auto run = run_page(data.path(), "player_lookup.js",
                        {.args = {{"found", "Mist"}, {"long", long_name}, {"missing", "Nobody"}}, .env = services.env});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    EXPECT_EQ(r["blankDisabled"], true);
    const auto& found = r["found"];
    const std::string shot = found["shot"];
    // The screenshot is shown from the local image cache, not from the server address.
    EXPECT_EQ(shot.rfind("asset://localhost/", 0), 0u) << shot;
    EXPECT_EQ(found["shotLoaded"], true);
    EXPECT_EQ(found["nickname"], "Mist");
    EXPECT_EQ(found["dot"], "Online");
    EXPECT_EQ(found["chips"], json::array({"UID: 12345", "Female"}));
    EXPECT_EQ(found["sign"], "“Through rain and ash.”");
    const std::string page = found["page"];
    EXPECT_NE(page.find("Level 62"), std::string::npos) << page;
    // Any single character, or none, may separate 31 and 282, since the grouping mark follows the
    // user's locale.
    EXPECT_TRUE(std::regex_search(page, std::regex("31.?282 Power"))) << page;
    EXPECT_EQ(found["grid"][0], "Play Time 534h");
    EXPECT_EQ(found["grid"][1], "Joined Jan 15, 2024");
    EXPECT_EQ(found["grid"][2], "Region Asia");
    EXPECT_EQ(found["grid"][3], "Device PC");
    EXPECT_EQ(found["grid"][4], "Steam ..3154");
    EXPECT_EQ(found["grid"][5], "Status Healthy");
    EXPECT_EQ(found["steam"], "https://steamcommunity.com/profiles/76561190076543154");
    // The shot was downloaded once into the image cache.
    EXPECT_EQ(services.fake.requests_to("/pictures/shot-mist.jpg").size(), 1u);

    // The long sample nickname is cut with an ellipsis while the status dot stays visible.
    EXPECT_EQ(r["long"], json::parse(R"({"cut":true,"ellipsis":"ellipsis","dotInView":true})"));

    // The error text carries the general-error prefix, and no banner is shown.
    EXPECT_EQ(r["missing"]["error"], "General application error: Player not found");
    EXPECT_EQ(r["missing"]["banner"], false);
}

// The page loads 12 cards per request; the script scrolls to the sentinel for the next page,
// switches to the mini view and filters by the male body type.
TEST(CommunityFacesPage, LoadsScrollsToThenextPageAndFollowsViewAndFilter)
{
    Services services;
    TempDir data;
    auto run = run_page(data.path(), "community_faces.js", {.args = {{"total", 30}, {"male", 10}}, .env = services.env});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    // No view is stored before the user picks one.
    EXPECT_TRUE(r["storedViewBefore"].is_null());
    ASSERT_EQ(r["page1"].size(), 12u);
    EXPECT_EQ(r["pictureLoaded"], true);
    // Every plan id shown in its ART form.
    for (const auto& id : r["page1"])
        EXPECT_EQ(id.get<std::string>().rfind("ART", 0), 0u) << id;
    EXPECT_GT(r["page2"].size(), 0u);
    EXPECT_EQ(r["total"], 30);
    EXPECT_EQ(r["storedView"], "mini");
    EXPECT_EQ(r["miniShare"], false);
    for (const auto& badge : r["maleBadges"])
        EXPECT_EQ(badge, "Male");

    auto bodies = community_requests(services);
    ASSERT_GE(bodies.size(), 3u);
    // The first request is the unfiltered page 1 with a page size of 12 and an empty token;
    // bodyType -1 stands for all types here, while the filter later sends 1.
    EXPECT_EQ(bodies[0], json::parse(R"({"tag":1,"bodyType":-1,"recType":3,"pageNum":1,"pageSize":12,"access_token":""})"));
    EXPECT_EQ(bodies[1]["pageNum"], 2);
    // A filter change starts again from page 1 rather than going on from the page already loaded.
    EXPECT_EQ(bodies.back()["bodyType"], 1);
    EXPECT_EQ(bodies.back()["pageNum"], 1);
}

// A window tall enough to show the sentinel after the first page must keep loading without any
// scrolling.
TEST(CommunityFacesPage, ATallWindowLoadsOnWhileTheSentinelStaysInViewAndTheFilterRowWraps)
{
    Services services;
    TempDir data;
    auto run = run_page(data.path(), "community_tall_window.js", {.args = {{"total", 30}}, .env = services.env});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    // Loaded on without a scroll until the sentinel left the zone or the list ended.
    EXPECT_EQ(r["settled"], true) << r.dump();
    EXPECT_GT(r["cards"].get<int>(), 12) << r.dump();
    // Two ways for the loading to stop count as right: all 30 cards loaded, or the list grew long
    // enough to scroll and pushed the sentinel out of the loading zone.
    EXPECT_TRUE(r["cards"] == 30 || (r["canScroll"] == true && r["sentinelInZone"] == false)) << r.dump();
    auto bodies = community_requests(services);
    EXPECT_GE(bodies.size(), 2u);
    // Guarded so a short request list cannot be indexed past its end; the check above has already
    // recorded the shortfall.
    if (bodies.size() >= 2)
        EXPECT_EQ(bodies[1]["pageNum"], 2);

    // "All Types" and the other selects stay inside the header panel.
    const json all_inside = json::array({true, true, true});
    // Both at 800 pixels of window and at 720 pixels of app width, each of the three selects must
    // stay inside the header panel.
    EXPECT_EQ(r["wide"]["window"], 800);
    EXPECT_EQ(r["wide"]["inside"], all_inside);
    EXPECT_EQ(r["narrow"]["app"], 720);
    EXPECT_EQ(r["narrow"]["inside"], all_inside);
}

// Each width is laid out in turn; the results are keyed by the width written as text.
TEST(NarrowWindow, TheFilterRowAndTheSourceLinkWrapOnlyBetweenTheirParts)
{
    Services services;
    TempDir data;
    const std::vector<int> widths = {720, 800, 1000};
    auto run = run_page(data.path(), "narrow_rows.js", {.args = {{"widths", widths}}, .env = services.env});
    ASSERT_TRUE(run.result) << run.describe();
    for (int width : widths) {
        const auto& r = (*run.result)[std::to_string(width)];
        EXPECT_EQ(r["window"], width);
        // A rule only between two controls of one line, and one between every two.
        const auto& filters = r["filters"];
        // stray counts separators that do not sit between two controls on the same line;
        // unseparated counts neighbouring controls with nothing between them. Both must be zero.
        EXPECT_EQ(filters["stray"], 0) << width << " " << r.dump();
        EXPECT_EQ(filters["unseparated"], 0) << width << " " << r.dump();
        EXPECT_EQ(filters["inside"], true) << width << " " << r.dump();
        // The address breaks only after "/" or ".", and stays in its box.
        const auto& source = r["source"];
        for (const auto& c : source["breaksAfter"])
            EXPECT_TRUE(c == "/" || c == ".") << width << " " << source.dump();
        EXPECT_EQ(source["fits"], true) << width << " " << source.dump();
        EXPECT_EQ(source["text"], "example.org/companion-tool");
    }
    // The narrowest window wraps both, so the rules above were put to the test.
    const auto& narrow = (*run.result)["720"];
    // At 720 pixels at least two lines are required; without wrapping, the separator and break
    // checks above would prove nothing.
    EXPECT_GE(narrow["filters"]["lines"], 2) << narrow.dump();
    EXPECT_GE(narrow["source"]["lines"], 2) << narrow.dump();
}

TEST(CommunityFacesPage, AFilterChangedWhileAPageLoadsIsLoadedWhenThatLoadEnds)
{
    Services services;
    TempDir data;
    // The list request is held by the fake until the page reports "changed", so the filter changes
    // while the first page is still loading.
    const std::string list = std::string("/") + fake::kCommunityId + "/dress/face/plan";
    auto gate = services.fake.hold(list);
    PageOptions options{.env = services.env};
    options.on_report = [&](const json& value) {
        if (value == "changed")
            gate->open();
    };
    auto run = run_page(data.path(), "community_filter_during_load.js", options);
    // Opened again after the run, so the held request is released even when the report never came.
    gate->open();
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    // What the label names is what the list shows.
    EXPECT_EQ(r["label"], "Male");
    EXPECT_EQ(r["badges"], json::array({"Male"}));
    EXPECT_EQ(r["cards"], 10);

    // Exactly two list requests: the first load with bodyType -1 and one load for the male filter
    // from page 1, neither dropped nor duplicated; the label, badges and ten cards must match that
    // second answer.
    auto bodies = community_requests(services);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["bodyType"], -1);
    EXPECT_EQ(bodies[1]["bodyType"], 1);
    EXPECT_EQ(bodies[1]["pageNum"], 1);
}

TEST(CommunityFacesPage, SecondCopyComesFromTheOfflineCache)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display";
    Services services;
    TempDir data;
    // The settings turn on offline saving of face codes, so the first copy stores the code and the
    // second is served from the stored file.
    write_bytes(data.app_dir() / "config.toml",
                "[cache]\nclear_cache = false\ncache_size_limit_mb = 500\noffline_save_face_codes = true\n\n"
                "[general]\ndense_mode = false\n");
    const auto& p = plan("10006");
    std::string clipboard;
    auto run = run_holding(data.path(), "community_copy.js", {.args = {{"plan", "ART10006"}}, .env = services.env}, [&] {
        clipboard = wait_for_clipboard([&](const std::string& t) { return t == p.face_data; });
    });
    ASSERT_TRUE(run.result) << run.describe();
    EXPECT_EQ(clipboard, p.face_data);
    const auto& r = *run.result;
    EXPECT_EQ(r["first"], json::array({"Copied face code to clipboard!"}));
    // The second copy keeps the first copy's toast and adds the cache toast, and only one fetch
    // reaches the server.
    EXPECT_EQ(r["second"], json::array({"Copied face code to clipboard!", "Copied from local cache!"}));
    EXPECT_EQ(r["copiedLabel"], "Copied");
    EXPECT_EQ(services.fake.requests_to("/flk/face_community/get_face_plan_data").size(), 1u);
    // The stored file is named after the plan id and holds the id, the face code and the author.
    auto cached = json::parse(read_text(data.app_dir() / "face_cache" / "ART10006.json"));
    EXPECT_EQ(cached["plan_id"], "ART10006");
    EXPECT_EQ(cached["face_code"], p.face_data);
    EXPECT_EQ(cached["author_name"], p.author);
}

// Three runs in one data folder: the first marks a favourite, the second lists it after a restart,
// copies it and removes it, and the third shows the plan no longer marked.
TEST(CommunityFacesPage, FavouriteIsSavedListedAfterARestartAndRemoved)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display";
    Services services;
    TempDir data;
    auto run = run_page(data.path(), "community_favorite.js", {.args = {{"plan", "ART10012"}, {"toggle", true}}, .env = services.env});
    ASSERT_TRUE(run.result) << run.describe();
    EXPECT_EQ((*run.result)["markedBefore"], json::array());
    EXPECT_EQ((*run.result)["toasts"], json::array({"Saved to favorites"}));
    EXPECT_EQ((*run.result)["markedAfter"], json::array({"ART10012"}));

    const auto& p = plan("10012");
    std::string clipboard;
    // The favorites page copies the code and then removes the entry; the clipboard is read while
    // the page is held open.
    auto listed = run_holding(data.path(), "favorites_page.js", {.args = {{"copy", p.face_data}, {"remove", p.face_data}}, .env = services.env},
                              [&] { clipboard = wait_for_clipboard([&](const std::string& t) { return t == p.face_data; }); });
    ASSERT_TRUE(listed.result) << listed.describe();
    EXPECT_EQ(clipboard, p.face_data);
    ASSERT_EQ((*listed.result)["cards"].size(), 1u);
    const std::string img = (*listed.result)["cards"][0]["img"];
    // Saved after its picture was cached: the local address is kept.
    EXPECT_EQ(img.rfind("asset://localhost/", 0), 0u) << img;
    EXPECT_EQ((*listed.result)["after"], json::array());
    // Removing the only favourite leaves the saved_faces folder empty.
    EXPECT_TRUE(std::filesystem::is_empty(data.app_dir() / "saved_faces"));

    auto again = run_page(data.path(), "community_favorite.js", {.args = {{"plan", "ART10012"}}, .env = services.env});
    ASSERT_TRUE(again.result) << again.describe();
    EXPECT_EQ((*again.result)["markedBefore"], json::array());
}

TEST(ShareDialog, PreviewsSavesToTheChosenPathAndCopiesTheCard)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display";
    Services services;
    TempDir data;
    auto env = with_card_font(services, data);
    // The dialog is answered with the folder and the name it offers.
    const auto target = data.path() / "chosen" / "Zephra-ART10007.png";
    std::filesystem::create_directories(target.parent_path());
    // The preview's picture waits at the server until the page has reported
    // the dialog as it is while the card is generated.
    auto picture = services.fake.hold("/pictures/" + plan("10007").picture);
    json generating;
    std::string clipboard;
    PageOptions options{.args = {{"plan", "ART10007"}, {"savePath", target.string()}}, .env = env};
    options.on_report = [&](const json& report) {
        if (report.contains("generating")) {
            generating = report["generating"];
            picture->open();
        }
    };
    auto run = run_holding(data.path(), "share_dialog.js", options, [&] {
        // Waits for a PNG on the clipboard by asking xclip for the image/png target.
        clipboard = wait_for_clipboard([](const std::string& t) { return t.rfind("\x89PNG", 0) == 0; }, "image/png");
    });
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    EXPECT_EQ(generating, json::parse(R"({"loader":true,"shown":false,"copyDisabled":true,"saveDisabled":true})"));
    EXPECT_EQ(r["generated"], json::parse(R"({"loader":false,"shown":true,"copyDisabled":false,"saveDisabled":false})"));
    EXPECT_EQ(r["preview"], "data:image/png;base64,");
    EXPECT_TRUE(r["previewSize"].is_array()) << r.dump();
    EXPECT_EQ(r["dialogShown"]["name"], "Zephra-ART10007.png");
    EXPECT_EQ(r["afterCancel"], "");
    EXPECT_EQ(r["saved"], "Saved!");
    EXPECT_EQ(r["copied"], "Copied!");
    EXPECT_EQ(r["reopenedStatus"], "");
    const auto saved = read_text(target);
    // The saved file and the clipboard contents both start with the PNG signature.
    EXPECT_EQ(saved.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    EXPECT_EQ(clipboard.rfind("\x89PNG", 0), 0u);
}

TEST(FacePages, AFailedCallLeavesEachPageUsableWithItsErrorShownAndTheActionCanBeRepeated)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display";
    Services services;
    TempDir data;
    const auto list = std::string("/") + fake::kCommunityId + "/dress/face/plan";
    const auto& p = plan("10001");
    // The first face fetch is hung up on; list requests 1 and 3 fail; the share picture fails its
    // first eight requests.
    fail_requests(services, "/flk/face_community/get_face_plan_data", {1});
    fail_requests(services, list, {1, 3});
    fail_requests(services, "/pictures/" + plan("10007").picture, {1, 2, 3, 4, 5, 6, 7, 8});
    // The search is hung up on, then answers a player named by a megabyte.
    const std::string huge(1 << 20, 'W');
    // The search counter is shared, like the one in fail_requests: the first search is hung up on,
    // and every later one answers a one-megabyte nickname in MessagePack.
    auto searches = std::make_shared<std::atomic<int>>(0);
    services.fake.script("/flk/find_people/by_nickname", [searches, huge](const fake::RecordedRequest&) {
        fake::ScriptedReply reply;
        if (++*searches == 1) {
            reply.hang_up = true;
            return reply;
        }
        json base = {{"nickname", huge}, {"number_id", "424242"}, {"level", 10}, {"body_type", 1}, {"server_hostnum", 10401}};
        auto bytes = json::to_msgpack(json{{"code", 0}, {"result", {{"id", "p-huge"}, {"base", base}}}});
        return fake::ScriptedReply::bytes(std::string(bytes.begin(), bytes.end()), "application/x-msgpack");
    });
    // Saved Favorites cannot list a folder that is a file, until the page has failed.
    write_bytes(data.app_dir() / "saved_faces", "not a folder");
    std::promise<void> favorites_failed;
    // Five pages in one window: a longer limit than one page's, for slow machines.
    PageOptions options{.args = {{"code", "ART10001"}, {"player", "Mist"}, {"plan", "ART10007"}},
                        .env = with_card_font(services, data),
                        .script_timeout_seconds = 120};
    options.on_report = [&](const json& value) {
        if (value == "favorites failed")
            favorites_failed.set_value();
    };
    auto run = run_holding(data.path(), "failed_calls.js", options, [&] {
        // Waits up to 120 s for the report, then removes the file in any case, so the page's retry
        // can list an empty folder.
        favorites_failed.get_future().wait_for(std::chrono::seconds(120));
        std::filesystem::remove(data.app_dir() / "saved_faces");
    });
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    const auto starts = [](const json& text, const std::string& prefix) {
        return text.is_string() && text.get<std::string>().starts_with(prefix);
    };

    // Face Fetcher and Player Lookup: the error shown, the button usable again.
    EXPECT_TRUE(starts(r["fetcher"]["error"], "Network error: ")) << r["fetcher"].dump();
    EXPECT_EQ(r["fetcher"]["button"], "Fetch Face Data");
    EXPECT_EQ(r["fetcher"]["disabled"], false);
    EXPECT_EQ(r["fetcher"]["spinning"], false);
    // The second fetch succeeds and shows the plan's author, with no error left.
    EXPECT_EQ(r["fetcherAgain"], json({{"result", p.author}, {"error", false}}));
    EXPECT_TRUE(starts(r["lookup"]["error"], "Network error: ")) << r["lookup"].dump();
    EXPECT_EQ(r["lookup"]["disabled"], false);
    EXPECT_EQ(r["lookup"]["spinning"], false);
    // The retried search shows the whole one-megabyte nickname: its reported length equals
    // huge.size().
    EXPECT_EQ(r["lookupAgain"], json({{"nickname", huge.size()}, {"error", false}}));
    // The tooltip carries the nickname's first 200 characters and an ellipsis;
    // hovering it keeps the window answering (a megabyte stalled it for seconds).
    EXPECT_EQ(r["headingTitle"], 201);
    EXPECT_LT(r["hoverStall"]["worstBusyMs"].get<double>(), 2000) << r["hoverStall"].dump();

    // Community Faces: a failed load says so in place of the empty list, and
    // the same page is loaded again, the first and the next.
    EXPECT_TRUE(starts(r["facesFirst"]["failed"], "Failed to load faces: Network error: ")) << r["facesFirst"].dump();
    EXPECT_EQ(r["facesFirst"]["retry"], true);
    EXPECT_EQ(r["facesFirst"]["empty"], false);
    EXPECT_EQ(r["facesFirst"]["spinning"], false);
    EXPECT_EQ(r["facesRetried"]["failed"], "");
    EXPECT_EQ(r["facesRetried"]["cards"], 12);
    EXPECT_TRUE(starts(r["facesNext"]["failed"], "Failed to load faces: Network error: ")) << r["facesNext"].dump();
    EXPECT_EQ(r["facesNext"]["cards"], 12);
    EXPECT_EQ(r["facesNext"]["spinning"], false);
    EXPECT_EQ(r["facesNextRetried"]["failed"], false);
    EXPECT_GE(r["facesNextRetried"]["cards"], 24);
    auto bodies = community_requests(services);
    ASSERT_GE(bodies.size(), 4u);
    std::vector<int> pages;
    for (const auto& body : bodies)
        pages.push_back(body["pageNum"]);
    // Request 1 fails and 2 retries page 1; request 3 fails on page 2 and 4 retries page 2, so the
    // first four page numbers read 1, 1, 2, 2.
    EXPECT_EQ(std::vector<int>(pages.begin(), pages.begin() + 4), std::vector<int>({1, 1, 2, 2})) << json(pages).dump();

    // With every picture request failing, the preview is reported as failed: Copy stays disabled,
    // with no card to copy, while Save is enabled again.
    EXPECT_EQ(r["share"], json::parse(R"({"status":"Failed to generate preview","spinning":false,"copyDisabled":true,"saveDisabled":false})"));

    // The error carries the IO error text, the toast is shown once, and the retry after the file's
    // removal succeeds.
    EXPECT_TRUE(starts(r["favorites"]["failed"], "Failed to load saved faces: IO error: ")) << r["favorites"].dump();
    EXPECT_EQ(r["favorites"]["empty"], false);
    EXPECT_EQ(r["favorites"]["spinning"], false);
    EXPECT_EQ(r["favorites"]["toasts"], json::array({"Failed to load saved faces"}));
    EXPECT_EQ(r["favoritesRetried"]["failed"], false);
}

TEST(FacePages, FromTheKeyboardFocusIsAlwaysDrawnAndTheShareDialogKeepsItUntilItCloses)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display";
    Services services;
    TempDir data;
    // A saved favourite is written beforehand under the plan_timestamp file name, so the favorites
    // page has a card to reach by keyboard.
    const json favorite = {{"plan_id", "ART10003"},
                           {"author_name", "Kept"},
                           {"face_code", "KEPT-CODE"},
                           {"image_url", services.fake.plain_picture_url(plan("10003").picture)},
                           {"timestamp", 1700000000}};
    write_bytes(data.app_dir() / "saved_faces" / "ART10003_1700000000.json", favorite.dump(2));
    auto run = run_page(data.path(), "face_pages_keys.js",
                        {.args = {{"code", "ART10001"}, {"favorite", "KEPT-CODE"}},
                         .env = with_card_font(services, data),
                         .script_timeout_seconds = 120});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    // Both Return and space on the drop zone act on it.
    EXPECT_EQ(r["dropZone"], json({{"Return", true}, {"space", true}}));
    // The text area glows while focused, as the fields do.
    EXPECT_EQ(r["faceData"], json::parse(R"({"before":"none","focused":true,"after":"focus-pulse"})"));

    // Controls that appear under the pointer appear while focus is within their card.
    const auto shown = [](const char* name) {
        return json{{"focused", name}, {"opacity", 1}, {"inside", true}, {"scrolled", false}};
    };
    EXPECT_EQ(r["card"], json::array({shown("Favorite"), shown("Share"), shown("Copy Face")}));
    EXPECT_EQ(r["favorite"], json::array({shown("Remove Favorite"), shown("Copy Code")}));

    // Enter on Share: focus in the dialog, a modal dialog named by its heading,
    // the page behind inert.
    EXPECT_EQ(r["opened"], json::parse(R"({"focused":"Close","inDialog":true,"modal":"true","label":"Share Preset","pageInert":true})"));
    EXPECT_EQ(r["behindFocused"], false);
    // Tab and Shift+Tab go round the dialog's three buttons.
    EXPECT_EQ(r["tabs"], json::array({"Copy", "Save", "Close", "Save", "Copy", "Close"}));
    // Escape, Enter on the close button and a click on the backdrop close it,
    // and focus is back on the Share button that opened it.
    EXPECT_EQ(r["escaped"], json::parse(R"({"open":false,"backOnShare":true,"pageInert":false})"));
    EXPECT_EQ(r["reopenedOn"], "Close");
    EXPECT_EQ(r["closedByButton"], json::parse(R"({"open":false,"backOnShare":true})"));
    EXPECT_EQ(r["closedByBackdrop"], json::parse(R"({"open":false,"backOnShare":true,"pageInert":false})"));
}

TEST(NumberGrouping, EveryPageGroupsDigitsByTheOneLocaleOfTheUser)
{
    Services services;
    TempDir locales;
    struct Case {
        std::string locale;
        std::map<std::string, std::string> env;
        std::string heat, power;
        std::regex total;
    };
    std::vector<Case> cases = {
        // The bare environment of a build machine groups as American English.
        {"C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, "Heat Value 1,000", "31,282 Power", std::regex(R"(\d{1,3}(,\d{3})+)")},
    };
    // The engine's sandbox shows its processes only the system's locales.
    if (build_locale(locales.path(), "de_DE", "de_DE.UTF-8"))
        cases.push_back({"de_DE.UTF-8",
                         {{"LC_ALL", "de_DE.UTF-8"},
                          {"LOCPATH", locales.path().string()},
                          {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}},
                         "Heat Value 1.000",
                         "31.282 Power",
                         std::regex(R"(\d{1,3}(\.\d{3})+)")});
    // Each locale runs in its own data folder with the services' variables plus the case's own,
    // which are inserted without replacing any variable of the same name.
    for (const auto& c : cases) {
        TempDir data;
        auto env = services.env;
        env.insert(c.env.begin(), c.env.end());
        auto run = run_page(data.path(), "numbers_grouped.js", {.args = {{"code", "ART10001"}, {"player", "Mist"}}, .env = env});
        ASSERT_TRUE(run.result) << c.locale << "\n" << run.describe();
        const auto& r = *run.result;
        const auto tiles = r["tiles"].get<std::vector<std::string>>();
        EXPECT_TRUE(std::ranges::find(tiles, c.heat) != tiles.end()) << c.locale << " " << r.dump();
        EXPECT_EQ(r["power"], c.power) << c.locale << " " << r.dump();
        EXPECT_TRUE(std::regex_match(r["total"].get<std::string>(), c.total)) << c.locale << " " << r.dump();
    }
    // The skip comes after the checks, so the bare locale is still tested and the result says the
    // German case was missing.
    if (cases.size() < 2)
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8: only the bare locale was checked";
}

// The dialog belongs to /faces: it is hidden while the hash route points elsewhere or history goes
// back, and shown again, with its preview kept, on returning.
TEST(ShareDialog, BelongsToItsPageHiddenOnEveryWayAwayAndBackAsLeft)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display";
    Services services;
    TempDir data;
    auto run = run_page(data.path(), "share_dialog_pages.js",
                        {.args = {{"plan", "ART10007"}}, .env = with_card_font(services, data)});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    const auto on_faces = [](const char* page) {
        return json{{"page", page}, {"dialog", true}, {"centreCovered", true}, {"preview", true},
                    {"pageInert", true}, {"focusInDialog", true}};
    };
    const auto away = [](const char* page) {
        return json{{"page", page}, {"dialog", false}, {"centreCovered", false}, {"preview", true},
                    {"pageInert", false}, {"focusInDialog", false}};
    };
    // On /faces the dialog covers the centre, the page behind is inert and focus is inside it;
    // away from it, all three are undone.
    EXPECT_EQ(r["opened"], on_faces("/faces"));
    EXPECT_EQ(r["hashChanged"], away("/timers"));
    EXPECT_EQ(r["backToFaces"], on_faces("/faces"));
    EXPECT_EQ(r["sidebarFocused"], false);
    EXPECT_EQ(r["backLeaving"], away("/"));
    EXPECT_EQ(r["forwardToFaces"], on_faces("/faces"));
}

// One opening is compared with kMore further openings: the element and timer counts must not grow
// at all.
TEST(ShareDialog, OpeningsLeaveNoElementsListenersOrTimersBehind)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display";
    Services services;
    TempDir data;
    constexpr int kMore = 8;
    PageOptions options{.args = {{"more", kMore}}, .env = with_card_font(services, data)};
    // The web extensions are loaded so the page can count elements, listeners and timers.
    options.env["VESPER_TEST_WEB_EXTENSIONS"] = VESPER_WEB_EXTENSIONS;
    auto run = run_page(data.path(), "share_dialog_openings.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    const auto& one = (*run.result)["afterOne"];
    const auto& more = (*run.result)["afterMore"];
    EXPECT_EQ(more["elements"], one["elements"]) << run.describe();
    EXPECT_EQ(more["timers"], one["timers"]) << run.describe();
    // The collector scans the stack conservatively and may keep one closed
    // dialog's listeners alive; one left behind by every opening is more.
    EXPECT_LT(more["listeners"].get<int>() - one["listeners"].get<int>(), kMore) << run.describe();
}

} // namespace vesper::test
