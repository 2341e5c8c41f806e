// calculate_timer_states and update_notification_settings through the real
// dispatcher.
#include <gtest/gtest.h>

#include <regex>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "lib/dispatch.h"
#include "modules/timer/instant.h"
#include "platform/app_context.h"
#include "platform/unavailable_services.h"
#include "support/invoke.h"

using namespace vesper;
using namespace vesper::test;

namespace {

// The schedule text is spliced in raw so a case can give either the object form or the array form;
// the label is "Label <id>" and the short label is the id itself.
std::string timer(const std::string& id, const std::string& schedule)
{
    return R"({"id":")" + id + R"(","label":"Label )" + id + R"(","shortLabel":")" + id + R"(","icon":"clock","schedule":)"
        + schedule + "}";
}

// The expected failure answer is the message as a JSON string, so dump() supplies the surrounding
// quotes and any escaping, matching how the dispatcher reports a bad argument key.
std::string invalid_args(const std::string& key, const std::string& command, const std::string& reason)
{
    return nlohmann::json("invalid args `" + key + "` for command `" + command + "`: " + reason).dump();
}

} // namespace

TEST(CalculateTimerStates, AnswersOneStatusPerTimerInOrder)
{
    TempDir home;
    // before and after bracket the command's own now, so the fallback check below tolerates
    // however long the invocation takes.
    const auto before = utc_now();
    // A daily 21:00 timer, a weekly-multi with no weekdays at all, and a weekly-range whose open
    // and close are the same moment.
    auto r = invoke(home.path(), "calculate_timer_states",
                    R"({"timers":[)" + timer("reset", R"({"type":"daily","hour":21,"minute":0})") + ","
                        + timer("never", R"(["weekly-multi",[],1,0])") + ","
                        + timer("range", R"(["weekly-range",1,0,0,1,0,0])") + "]}");
    const auto after = utc_now();
    ASSERT_TRUE(r.ok) << r.out << r.err;
    auto answer = nlohmann::ordered_json::parse(r.answer);
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0]["id"], "reset");
    EXPECT_EQ(answer[1]["id"], "never");
    EXPECT_EQ(answer[2]["id"], "range");
    std::vector<std::string> keys;
    // ordered_json keeps the answer's key order, so this checks that each status is written as id,
    // nextBoundary, isOpen.
    for (auto& [k, v] : answer[0].items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "nextBoundary", "isOpen"}));

    // Accepts no fraction or exactly 3, 6 or 9 fractional digits, and requires the +00:00 offset
    // rather than Z.
    const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
    for (const auto& status : answer)
        EXPECT_TRUE(std::regex_match(status["nextBoundary"].get<std::string>(), rfc3339)) << status;
    EXPECT_TRUE(answer[0]["nextBoundary"].get<std::string>().ends_with("T21:00:00+00:00"));
    EXPECT_EQ(answer[0]["isOpen"], false);

    // The fallback lies 365 days after the command's now, with its fraction.
    const auto fallback = answer[1]["nextBoundary"].get<std::string>();
    // 31536000 seconds is 365 × 86400; comparing only the first 19 characters (through the
    // seconds) as strings works because fixed-width timestamps sort lexically in time order.
    EXPECT_GE(fallback.substr(0, 19), rfc3339_text(*add_seconds(before, 31536000)).substr(0, 19));
    EXPECT_LE(fallback.substr(0, 19), rfc3339_text(*add_seconds(after, 31536000)).substr(0, 19));
    EXPECT_EQ(answer[1]["isOpen"], false);

    // A window whose close equals its open is always open.
    EXPECT_TRUE(answer[2]["nextBoundary"].get<std::string>().ends_with("T00:00:00+00:00"));
    EXPECT_EQ(answer[2]["isOpen"], true);
    // A fully successful evaluation writes nothing to the log.
    EXPECT_EQ(read_log(home.path()), "");
}

TEST(CalculateTimerStates, EmptyListAndFirstFailure)
{
    TempDir home;
    auto empty = invoke(home.path(), "calculate_timer_states", R"({"timers":[]})");
    ASSERT_TRUE(empty.ok) << empty.out << empty.err;
    EXPECT_EQ(empty.answer, "[]");

    // Timer c asks for hour 24 and fails; d asks for hour 30 and would fail with a weekly error,
    // so its absence from the log shows evaluation stopped at c.
    auto failed = invoke(home.path(), "calculate_timer_states",
                         R"({"timers":[)" + timer("a", R"(["daily",1,0])") + "," + timer("b", R"(["weekly",1,2,3])")
                             + "," + timer("c", R"(["daily",24,0])") + "," + timer("d", R"(["weekly",1,30,0])") + "]}");
    ASSERT_FALSE(failed.ok) << failed.out;
    // The answer carries only the generic message; the offending hour and minute appear only in
    // the log.
    EXPECT_EQ(failed.answer, R"("General application error: Failed to compute daily boundary")");
    auto log = read_log(home.path());
    EXPECT_NE(log.find("[vesper_lib::modules::timer][ERROR] Failed to compute daily boundary for 24:0\n"), std::string::npos) << log;
    // Evaluation stops at the first failure: the fourth timer is never reached.
    EXPECT_EQ(log.find("weekly boundary"), std::string::npos) << log;
}

TEST(CalculateTimerStates, ArgumentErrors)
{
    const std::string cmd = "calculate_timer_states";
    struct Case {
        std::string args;
        std::string reason;
    };
    // Covers a missing key, the wrong container, a short array form, a tag in the wrong case, a
    // repeated field and a missing field in a later element.
    const Case cases[] = {
        {"{}", "command calculate_timer_states missing required key timers"},
        {R"({"timers":{}})", "invalid type: map, expected a sequence"},
        {R"({"timers":[)" + timer("a", R"(["weekly-range",1,2,3])") + "]}",
         "invalid length 3, expected struct variant TimerSchedule::WeeklyRange with 6 elements"},
        {R"({"timers":[)" + timer("a", R"({"type":"Daily","hour":1,"minute":0})") + "]}",
         "unknown variant `Daily`, expected one of `daily`, `weekly`, `weekly-multi`, `weekly-range`, `daily-multi`, `weekly-times`"},
        {R"({"timers":[)" + timer("a", R"({"type":"daily","hour":1,"minute":0,"minute":1})") + "]}", "duplicate field `minute`"},
        {R"({"timers":[)" + timer("a", R"({"type":"daily","hour":1,"minute":0})") + R"(,{"id":"b"}]})", "missing field `label`"},
    };
    TempDir home;
    // One home serves every case because each is rejected while reading arguments, before any
    // timer is evaluated, so the log stays empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = invoke(home.path(), cmd, c.args);
        ASSERT_FALSE(r.ok) << r.out;
        EXPECT_EQ(r.answer, invalid_args("timers", cmd, c.reason));
    }
    EXPECT_EQ(read_log(home.path()), "");
}

TEST(UpdateNotificationSettings, AnswersNullAndEvaluatesOnlyEnabledTimers)
{
    TempDir home;
    // The "bad" timer would fail if evaluated, and enabled_ids also names "x", which matches no
    // timer.
    const std::string timers = "[" + timer("a", R"(["daily",1,0])") + "," + timer("bad", R"(["daily",24,0])") + "]";
    auto ok = invoke(home.path(), "update_notification_settings",
                     R"({"payload":{"global_enabled":true,"timers":)" + timers + R"(,"enabled_ids":["a","x"]}})");
    ASSERT_TRUE(ok.ok) << ok.out << ok.err;
    // The command answers null on success; it succeeds here because "bad" is not enabled and so is
    // never evaluated.
    EXPECT_EQ(ok.answer, "null");

    // The array form of the payload is [global_enabled, timers, enabled_ids]; here notifications
    // are off and nothing is enabled.
    auto array_form = invoke(home.path(), "update_notification_settings", R"({"payload":[false,)" + timers + R"(,[]]})");
    ASSERT_TRUE(array_form.ok) << array_form.out << array_form.err;
    EXPECT_EQ(read_log(home.path()), "");

    // Enabling "bad" makes it evaluated, so the same timer list now fails.
    auto failed = invoke(home.path(), "update_notification_settings",
                         R"({"payload":{"global_enabled":true,"timers":)" + timers + R"(,"enabled_ids":["bad"]}})");
    ASSERT_FALSE(failed.ok) << failed.out;
    EXPECT_EQ(failed.answer, R"("General application error: Failed to compute daily boundary")");
    EXPECT_NE(read_log(home.path()).find("[ERROR] Failed to compute daily boundary for 24:0"), std::string::npos);
}

TEST(UpdateNotificationSettings, ArgumentErrors)
{
    const std::string cmd = "update_notification_settings";
    struct Case {
        std::string args;
        std::string reason;
    };
    // Errors inside the payload, including a malformed schedule deep in the timer list, are all
    // reported against the key payload.
    const Case cases[] = {
        {"{}", "command update_notification_settings missing required key payload"},
        {R"({"payload":{"global_enabled":true,"timers":[]}})", "missing field `enabled_ids`"},
        {R"({"payload":{"global_enabled":"yes","timers":[],"enabled_ids":[]}})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"payload":{"global_enabled":true,"timers":[],"timers":[],"enabled_ids":[]}})", "duplicate field `timers`"},
        {R"({"payload":{"global_enabled":true,"timers":[],"enabled_ids":[1]}})", "invalid type: integer `1`, expected a string"},
        {R"({"payload":[true,[]]})", "invalid length 2, expected struct NotificationUpdatePayload with 3 elements"},
        {R"({"payload":"on"})", "invalid type: string \"on\", expected struct NotificationUpdatePayload"},
        {R"({"payload":{"global_enabled":true,"timers":[)" + timer("a", R"(["daily",1])") + R"(],"enabled_ids":[]}})",
         "invalid length 1, expected struct variant TimerSchedule::Daily with 2 elements"},
    };
    TempDir home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = invoke(home.path(), cmd, c.args);
        ASSERT_FALSE(r.ok) << r.out;
        EXPECT_EQ(r.answer, invalid_args("payload", cmd, c.reason));
    }
    EXPECT_EQ(read_log(home.path()), "");
}

TEST(UpdateNotificationSettings, WithoutRegisteredStateNamesTheStateArgument)
{
    TempDir home;
    // The context is built without setup_app, so no TimerSchedulerState is registered with it.
    AppContext app(Paths::make(home.path(), {}), ServiceSettings::from_environment(),
                   std::make_unique<UnavailableClipboard>("none"), std::make_unique<NoNotifications>());
    auto args = parse_json_doc(R"({"payload":{"global_enabled":true,"timers":[],"enabled_ids":[]}})");
    ASSERT_TRUE(args);
    const auto* entry = find_command("update_notification_settings");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->task, nullptr);

    asio::io_context io;
    std::optional<Reply> reply;
    // The completion handler ignores the exception and keeps the Reply; io.run() drives the
    // coroutine to completion on this thread.
    asio::co_spawn(io, entry->task(app, std::move(*args)), [&](std::exception_ptr, Reply r) { reply = std::move(r); });
    io.run();
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    // A missing managed state is reported as an invalid argument named state rather than as a
    // general failure.
    EXPECT_EQ(reply->json,
              invalid_args("state", "update_notification_settings",
                           "managed state vesper_lib::state::timer_state::TimerSchedulerState is not registered"));
}
