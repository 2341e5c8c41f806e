// The checklist, settings, timers and favourites pages in the real window,
// driven as a user would, with the program's own files checked afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "modules/timer/instant.h"
#include "platform/image/image.h"
#include "support/notification_bus.h"
#include "window/page.h"

namespace vesper::test {

namespace {

using nlohmann::json;

// Creates the parent folders first, so seeding a file inside a fresh TempDir's app folder works;
// the stream is a temporary, closed at the end of the statement, so the file is complete when this
// returns.
void write_text(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A tiny picture: once it exists under image_cache, a page waiting for it goes on.
void release(const std::filesystem::path& path)
{
    // One opaque white pixel, four bytes of RGBA.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    auto png = image::encode_png(image::RgbaImage(1, 1, white));
    // On a failed encode, gtest records the failure and this helper returns before writing
    // anything.
    ASSERT_TRUE(png.has_value());
    // Written under a .tmp name and then renamed within the same folder, so the waiting page finds
    // either no picture or the whole one, never a half-written file.
    write_text(path.string() + ".tmp", *png);
    std::filesystem::rename(path.string() + ".tmp", path);
}

// Reads the clipboard through another process until it holds `want` or time runs out.
std::string wait_for_clipboard(const std::string& want, std::chrono::seconds limit = std::chrono::seconds(15))
{
    // Keeps the latest read even when time runs out, so the caller's comparison prints what the
    // clipboard really held.
    std::string last;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        // Each xclip read is capped at 5 s, so one stuck read cannot hang the loop for long.
        auto read = run_program({"xclip", "-o", "-selection", "clipboard"}, {.timeout = std::chrono::seconds(5)});
        last = read.out;
        // A failing read, such as one on an empty clipboard, does not end the loop; only an exact
        // match does.
        if (read.exit_code == 0 && last == want)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return last;
}

// Anything other than a JSON array becomes an empty list instead of failing the conversion.
std::vector<std::string> ids(const json& list)
{
    return list.is_array() ? list.get<std::vector<std::string>>() : std::vector<std::string>{};
}

bool contains(const std::vector<std::string>& list, const std::string& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

// Seeds the stored prefs, lets the script act on the page, checks both the page and the saved
// file, then starts again to see the same state.
TEST(ChecklistPage, TicksPinsAndResetsAreStoredAsSentAndSurviveARestart)
{
    TempDir data;
    const auto prefs_file = data.app_dir() / "checklist_prefs.json";
    // Two tasks hidden, one of them also pinned; daily-chess starts with a count of 3.
    write_text(prefs_file, R"({"completionCounts":{"daily-chess":3},"defaultPinsApplied":true,)"
                           R"("hidden":{"daily-bounties":true,"daily-merchants":true},"pinned":{"daily-bounties":true}})");

    // With act true, the script records the page before and after its clicks.
    auto run = run_page(data.path(), "checklist_page.js", {.args = {{"act", true}}});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& before = (*run.result)["before"];
    // A hidden task shows only when pinned; a stored count of 3 shows as done.
    EXPECT_EQ(ids(before["sections"]["pinned"]), std::vector<std::string>{"daily-bounties"});
    auto daily = ids(before["sections"]["daily"]);
    EXPECT_FALSE(contains(daily, "daily-merchants"));
    EXPECT_FALSE(contains(daily, "daily-bounties"));
    EXPECT_FALSE(contains(ids(before["sections"]["weekly"]), "daily-merchants"));
    // The daily section has two fewer entries than 12 + 5, one for each hidden task.
    EXPECT_EQ(daily.size(), 12u + 5u - 2u);
    EXPECT_EQ(ids(before["sections"]["weekly"]).size(), 13u + 13u + 15u);
    EXPECT_EQ(ids(before["done"]), std::vector<std::string>{"daily-chess"});

    const auto& after = (*run.result)["after"];
    EXPECT_EQ(ids(after["sections"]["pinned"]), (std::vector<std::string>{"daily-bounties", "weekly-cap-coin"}));
    // Done lists only tasks whose stored count is 1; daily-chess, reset to 0, no longer shows as
    // done.
    EXPECT_EQ(ids(after["done"]), (std::vector<std::string>{"daily-energy", "bp-period-level-35"}));
    EXPECT_TRUE(contains(ids((*run.result)["toasts"]), "Reset weekly checklist!"));

    // The whole object as the page holds it; hidden and defaultPinsApplied as loaded.
    auto stored = json::parse(read_text(prefs_file));
    // The whole object is compared, so a missing or extra key fails; reset tasks stay in
    // completionCounts with 0 rather than being removed.
    EXPECT_EQ(stored, json::parse(R"({
        "completionCounts": {"daily-chess": 0, "daily-energy": 1, "weekly-heros-realm": 0, "bp-period-level-35": 1},
        "defaultPinsApplied": true,
        "hidden": {"daily-bounties": true, "daily-merchants": true},
        "pinned": {"daily-bounties": true, "weekly-cap-coin": true}})"));

    // With act false the script only reads, so its before must equal the first run's after: the
    // state came back from the file alone.
    auto again = run_page(data.path(), "checklist_page.js", {.args = {{"act", false}}});
    ASSERT_TRUE(again.result) << again.describe();
    EXPECT_EQ((*again.result)["before"], after);
}

TEST(ChecklistPage, KeysOnAPinButtonOnlyPinAndKeysOnARowOnlyTick)
{
    TempDir data;
    // The script drives the page with Tab, Enter and Space only.
    auto run = run_page(data.path(), "checklist_keys.js");
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    // Tab reached the pin button by its label.
    EXPECT_EQ(r["tabbedTo"], "Pin to top");
    // What the page shows after each key: pinned tasks, then done ones.
    const std::vector<std::pair<const char*, const char*>> steps = {
        {"enterOnPin", R"({"pinned":["daily-energy"],"done":[]})"},
        {"spaceOnUnpin", R"({"pinned":[],"done":[]})"},
        {"spaceOnPin", R"({"pinned":["weekly-cap-coin"],"done":[]})"},
        {"spaceOnRow", R"({"pinned":["weekly-cap-coin"],"done":["daily-chess"]})"},
        {"enterOnRow", R"({"pinned":["weekly-cap-coin"],"done":["daily-chess","weekly-heros-realm"]})"},
    };
    // Each expected state builds on the one before, since the keys are pressed in this order.
    for (const auto& [step, shown] : steps)
        EXPECT_EQ(r[step], json::parse(shown)) << step;
    // A row with keyboard focus is ringed as a focused button is; once left, not.
    EXPECT_NE(r["rowRing"]["style"], "none") << r.dump();
    // The focused row's ring must match the focused button's exactly, not merely be present.
    EXPECT_EQ(r["rowRing"], r["buttonRing"]);
    EXPECT_EQ(r["leftRowRing"]["style"], "none");

    auto stored = json::parse(read_text(data.app_dir() / "checklist_prefs.json"));
    EXPECT_EQ(stored["pinned"], json::parse(R"({"weekly-cap-coin":true})")) << stored.dump();
    // Each tick through a key stores a count of 1; daily-energy, pinned and then unpinned, is gone
    // from pinned.
    EXPECT_EQ(stored["completionCounts"], json::parse(R"({"daily-chess":1,"weekly-heros-realm":1})")) << stored.dump();
}

TEST(SettingsPage, LoadsTheFileSavesChangesAndRefusesBadSizes)
{
    TempDir data;
    const auto config = data.app_dir() / "config.toml";
    // Sets values for fields the page has controls for and for some it has none for, so both kinds
    // can be checked after a save.
    write_text(config,
               "[cache]\nclear_cache = true\ncache_size_limit_mb = 750\noffline_save_face_codes = false\n\n"
               "[general]\ndense_mode = true\n");

    // expectLimit is the size the script expects to find loaded; each bad entry is tried and must
    // be refused.
    auto run = run_page(data.path(), "settings_page.js", {.args = {{"expectLimit", 750}, {"bad", {"", "1.5", "-3"}}}});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    EXPECT_EQ(r["loaded"], json::parse(R"({"limit":"750","offline":"false"})"));
    // The status texts shown from each click until its save ended.
    EXPECT_EQ(r["saved"], json::array({"Settings saved to config.toml successfully."}));
    // An empty entry shows only the failure text; 1.5 and -3 first clear the status, then show the
    // failure.
    EXPECT_EQ(r["refused"][""], json::array({"Failed to save settings."}));
    for (const auto* entry : {"1.5", "-3"})
        EXPECT_EQ(r["refused"][entry], json::array({"", "Failed to save settings."})) << "entry '" << entry << "'";
    EXPECT_EQ(r["savingLabel"], "Save Settings");
    // The failure text stays shown after the save has ended.
    EXPECT_EQ(r["failureKept"], "Failed to save settings.");

    // The good save is what stays; the fields without controls go back as loaded.
    const auto text = read_text(config);
    // 1234 is the size the script saved as the good entry; no refused entry replaced it.
    EXPECT_NE(text.find("cache_size_limit_mb = 1234"), std::string::npos) << text;
    EXPECT_NE(text.find("offline_save_face_codes = true"), std::string::npos) << text;
    // Fields with no control on the page are written back with their loaded values.
    EXPECT_NE(text.find("clear_cache = true"), std::string::npos) << text;
    EXPECT_NE(text.find("dense_mode = true"), std::string::npos) << text;
}

TEST(UpgradeCalculators, ANumberTooLargeCountsAsTheUpperBoundAndHeadingsKeepTheirCase)
{
    TempDir data;
    auto run = run_page(data.path(), "calculator_fields.js");
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    struct Expected {
        const char* path;
        json headings;
        const char* field_label;
    };
    const Expected expected[] = {
        {"/tools/gear-enhancement", {"Total Coin Cost", "Materials Needed"}, "CURRENT LEVEL"},
        {"/tools/martial-arts", {"Total Coin Cost", "Materials Needed", "Breakthroughs Required"}, "MARTIAL ART"},
        {"/tools/mystic-upgrade", {"Ebon Iron Required", "Lv.1", "Lv.2", "Lv.3", "Lv.4"}, "MYSTIC SKILL"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path);
        const auto& c = r[e.path];
        // 1e400 overflows a JavaScript number to Infinity.
        EXPECT_EQ(c["typed"], "1e400");
        // The target typed as 1e400 gives what the target at its upper bound (the default) gives.
        EXPECT_NE(c["lowered"], c["before"]);
        // A target too large to hold gives the same result as the default, which is the upper
        // bound.
        EXPECT_EQ(c["huge"], c["before"]);
        EXPECT_EQ(c["headings"], e.headings);
        EXPECT_EQ(c["fieldLabel"], e.field_label);
    }
}

TEST(TimersPage, ListsTheElevenTimersCountingDown)
{
    TempDir data;
    auto run = run_page(data.path(), "timers_page.js", {.args = {{"tick", true}}});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    const std::vector<std::string> want = {"daily-reset",
                                           "weekly-reset",
                                           "arena-1v1",
                                           "trading-week-reset",
                                           "trading-price-peak-check",
                                           "guild-breaking-army",
                                           "guild-test-your-skills",
                                           "fireworks-festival",
                                           "fireworks-seats",
                                           "fireworks-show",
                                           "mirage-boat"};
    ASSERT_EQ(r["first"].size(), want.size()) << r.dump();
    // Either days, hours and minutes, or hours, minutes and seconds.
    const std::regex left(R"((\d+d \d+h \d+m)|(\d+h \d+m \d+s))");
    bool counted_down = false;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r["first"][i]["id"], want[i]);
        const std::string first = r["first"][i]["left"], later = r["later"][i]["left"];
        EXPECT_TRUE(std::regex_match(first, left)) << first;
        // A single timer changing between the two readings is enough to show the page counts down.
        counted_down = counted_down || first != later;
    }
    EXPECT_TRUE(counted_down) << r.dump();
    EXPECT_NE(r["first"][0]["text"].get<std::string>().find("Daily Reset"), std::string::npos);
    EXPECT_NE(r["first"][7]["text"].get<std::string>().find("Fireworks – Festival (Red Envelopes)"), std::string::npos);
    EXPECT_EQ(r["notifyLabel"], "Notify me");
    EXPECT_EQ(r["ticked"], true);
    // Any toast here means the page's schedule update was refused.
    EXPECT_EQ(r["toasts"], json::array()) << "the schedule update was refused";
}

TEST(TimersPage, NotifyMeRaisesADesktopNotificationWhenATimerOpens)
{
    NotificationBus bus;
    TempDir data;
    // The script waits until this file exists before it finishes, which keeps the page open while
    // notifications are watched.
    const auto hold = data.app_dir() / "image_cache" / "release.png";
    std::filesystem::create_directories(hold.parent_path());
    // Wednesday 21:59:57 UTC: the arena opens at 22:00, no other timer starts near.
    const Instant start = *make_instant(2025, 12, 17, 21, 59, 57);
    // A private session bus collects notifications; the clock is pinned at start, and the schedule
    // checks every 100 ms.
    PageOptions options{.args = {{"holdUntil", hold.string()}},
                        .env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                {"VESPER_TEST_CLOCK", std::to_string(start.seconds)},
                                {"VESPER_TEST_NOTIFY_INTERVAL_MS", "100"}},
                        .script_timeout_seconds = 120};
    // Runs the page on its own thread so this thread can poll the bus while the page waits.
    auto page = std::async(std::launch::async, [&] { return run_page(data.path(), "timers_notify.js", options); });
    std::vector<ReceivedNotification> received;
    // Stops at the first notification, after 90 s, or as soon as the page has ended early.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         received.empty() && std::chrono::steady_clock::now() < end
         && page.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;)
        received = bus.received();
    // Released in every case, so a page still waiting is never left holding until its own timeout.
    release(hold);
    auto run = page.get();
    ASSERT_TRUE(run.result) << run.describe();
    EXPECT_EQ((*run.result)["ticked"], true);
    // The clock runs from the tick on.
    EXPECT_EQ((*run.result)["clock"].get<std::string>().substr(0, 19), "2025-12-17T21:59:57");
    EXPECT_EQ((*run.result)["toasts"], json::array());
    // One notification, for the one timer that opened; none before the tick.
    received = bus.received();
    // Read again after the page ended, so a late second notification would also fail here.
    ASSERT_EQ(received.size(), 1u) << run.describe();
    EXPECT_EQ(received[0].summary, "Zephra Toolkit: Timer Event");
    EXPECT_EQ(received[0].body, "Arena is starting!");
}

TEST(TimersPage, AReloadedPageAndTheScheduleAgreeThatNotificationsAreOff)
{
    NotificationBus bus;
    TempDir data;
    // As above: the arena opens 3 s after the clock starts.
    const Instant start = *make_instant(2025, 12, 17, 21, 59, 57);
    PageOptions options{.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                {"VESPER_TEST_CLOCK", std::to_string(start.seconds)},
                                {"VESPER_TEST_NOTIFY_INTERVAL_MS", "100"}},
                        .script_timeout_seconds = 60};
    auto run = run_page(data.path(), "timers_notify_reload.js", options);
    ASSERT_TRUE(run.result) << run.describe();
    // The first run reported ticking; the reloaded run, checked below, did not tick.
    EXPECT_EQ(lines_after(run.process.out, "REPORT "), std::vector<std::string>{R"({"ticked":true})"});
    EXPECT_EQ((*run.result)["run"], 1);
    EXPECT_EQ((*run.result)["ticked"], false);
    EXPECT_EQ((*run.result)["clock"].get<std::string>().substr(0, 19), "2025-12-17T21:59:57");
    // gtest evaluates the streamed message only on failure, so the index is reached only when the
    // list is not empty.
    EXPECT_TRUE(bus.received().empty()) << bus.received()[0].body;
}

TEST(FavoritesPage, ListsCopiesAndRemoves)
{
    // The clipboard check uses xclip, which needs a display.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    TempDir data;
    const auto saved = data.app_dir() / "saved_faces";
    auto record = [](const char* plan, const char* author, const char* code, int ts) {
        return json{{"plan_id", plan}, {"author_name", author}, {"face_code", code}, {"image_url", "https://pictures.invalid/a.jpg"},
                    {"timestamp", ts}}
            .dump(2);
    };
    // File names are the plan id and the timestamp joined by an underscore.
    write_text(saved / "ART10001_100.json", record("ART10001", "Lanternfall", "CODE-ONE", 100));
    write_text(saved / "ART10002_200.json", record("ART10002", "Mossrun", "CODE-TWO", 200));
    const auto hold = data.app_dir() / "image_cache" / "release.png";
    std::filesystem::create_directories(hold.parent_path());

    // The page blocks on the hold file, so it runs on another thread while the clipboard is read
    // from here.
    auto page = std::async(std::launch::async, [&] {
        return run_page(data.path(), "favorites_page.js",
                        {.args = {{"copy", "CODE-TWO"}, {"remove", "CODE-ONE"}, {"holdUntil", hold.string()}}});
    });
    // Read while the page is still open and holding.
    EXPECT_EQ(wait_for_clipboard("CODE-TWO"), "CODE-TWO");
    // Lets the page carry on to the removal and its final report.
    release(hold);
    auto run = page.get();
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    // Card order is not fixed, so the codes are sorted before comparing.
    ASSERT_EQ(r["cards"].size(), 2u) << r.dump();
    std::vector<std::string> codes;
    for (const auto& c : r["cards"])
        codes.push_back(c["code"]);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"CODE-ONE", "CODE-TWO"}));
    for (const auto& c : r["cards"]) {
        const std::string text = c["text"];
        EXPECT_TRUE(text.find("Lanternfall") != std::string::npos || text.find("Mossrun") != std::string::npos) << text;
        // Each card shows its plan id.
        EXPECT_NE(text.find("ART1000"), std::string::npos) << text;
    }
    EXPECT_EQ(r["after"].size(), 1u);
    EXPECT_EQ(r["after"][0]["code"], "CODE-TWO");
    EXPECT_EQ(r["toasts"], json::parse(R"(["Copied face code from local cache!","Removed from favorites"])"));
    // Removal deletes the record's file, and only that one.
    EXPECT_FALSE(std::filesystem::exists(saved / "ART10001_100.json"));
    EXPECT_TRUE(std::filesystem::exists(saved / "ART10002_200.json"));

    // Nothing saved: the empty state.
    std::filesystem::remove_all(saved);
    auto empty = run_page(data.path(), "favorites_page.js");
    ASSERT_TRUE(empty.result) << empty.describe();
    EXPECT_EQ((*empty.result)["empty"], true);
    EXPECT_EQ((*empty.result)["cards"], json::array());
}

} // namespace vesper::test
