// The notification schedule and its task, with notifications received by a
// notification daemon stand-in on a private session bus.
#include <gtest/gtest.h>

#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "commands/timer.h"
#include "lib/dispatch.h"
#include "lib/setup.h"
#include "platform/app_context.h"
#include "platform/desktop_notifications.h"
#include "platform/unavailable_services.h"
#include "state/timer_state.h"
#include "support/notification_bus.h"

using namespace vesper;
using namespace vesper::test;

namespace {

// Runs an awaitable to completion on a fresh io_context on the calling thread, then rethrows
// whatever the coroutine threw; the rethrow comes before out is dereferenced.
template <class T>
T run_sync(asio::awaitable<T> task)
{
    asio::io_context io;
    std::optional<T> out;
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
        failure = e;
        out = std::move(value);
    });
    io.run();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*out);
}

// Same as the value form for awaitables that produce nothing.
void run_sync(asio::awaitable<void> task)
{
    asio::io_context io;
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { failure = e; });
    io.run();
    if (failure)
        std::rethrow_exception(failure);
}

// Monday 2025-12-15.
Instant monday(unsigned h, unsigned m, unsigned s = 0, std::uint32_t ns = 0) { return *make_instant(2025, 12, 15, h, m, s, ns); }
// Day d of December 2025, so with 15 a Monday, 16 is Tuesday, 17 Wednesday, 19 Friday and 22 the
// next Monday.
Instant day(unsigned d, unsigned h, unsigned m, unsigned s = 0) { return *make_instant(2025, 12, d, h, m, s); }

// A clock that always returns t, making each update and pass see exactly the instant a test
// chooses.
UtcClock fixed(Instant t) { return [t] { return t; }; }

// The notification body is built from the short label, while the full label here is "<short>
// Reset".
std::string timer(const std::string& id, const std::string& short_label, const std::string& schedule)
{
    return R"({"id":")" + id + R"(","label":")" + short_label + R"( Reset","shortLabel":")" + short_label
        + R"(","icon":"clock","schedule":)" + schedule + "}";
}

const std::string kDailyNoon = timer("reset", "Daily", R"({"type":"daily","hour":12,"minute":0})");

// enabled_ids is raw JSON text so a case can pass any array, including an empty one.
std::string payload(bool enabled, const std::vector<std::string>& timers, const std::string& enabled_ids)
{
    std::string list;
    for (const auto& t : timers)
        list += (list.empty() ? "" : ",") + t;
    return std::string(R"({"global_enabled":)") + (enabled ? "true" : "false") + R"(,"timers":[)" + list
        + R"(],"enabled_ids":)" + enabled_ids + "}";
}

// Parse and read failures throw before the update runs, so a malformed test payload fails the test
// instead of reaching the state.
NotificationUpdatePayload read_payload(const std::string& text)
{
    auto doc = parse_json_doc(text);
    if (!doc)
        throw std::invalid_argument(doc.error());
    auto p = read_notification_update(JsonView::root(*doc));
    if (!p)
        throw std::invalid_argument(p.error());
    return std::move(p).value();
}

// Each test gets a fresh bus and a notification client connected to it, so nothing received
// carries over between tests.
class TimerNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bus = std::make_unique<NotificationBus>();
        m_notifications = std::make_unique<DesktopNotifications>(m_bus->connection());
    }

    Result<void> update(TimerSchedulerState& state, const std::string& payload_text, Instant now)
    {
        return run_sync(apply_notification_update(state, read_payload(payload_text), fixed(now)));
    }
    // One notification pass over the schedule at the given instant.
    void pass(TimerSchedulerState& state, Instant now)
    {
        run_sync(run_notification_pass(*m_notifications, state, fixed(now)));
    }
    // Copies the schedule while holding its lock, so the test inspects a stable value.
    TimerSchedulerState::Schedule snapshot(TimerSchedulerState& state)
    {
        return run_sync([&]() -> asio::awaitable<TimerSchedulerState::Schedule> {
            auto locked = co_await state.lock();
            co_return *locked;
        }());
    }
    // The bodies received since the last call; every one with the timer title.
    std::vector<std::string> bodies()
    {
        std::vector<std::string> out;
        for (const auto& n : m_bus->received()) {
            EXPECT_EQ(n.summary, "Zephra Toolkit: Timer Event");
            EXPECT_EQ(n.app_name, "Zephra Toolkit");
            out.push_back(n.body);
        }
        m_bus->clear();
        return out;
    }

    std::unique_ptr<NotificationBus> m_bus;
    std::unique_ptr<DesktopNotifications> m_notifications;
};

using Bodies = std::vector<std::string>;

} // namespace

TEST_F(TimerNotifications, DueDuringTwoMinutesAfterTheBoundary)
{
    struct Case {
        Instant pass;
        bool notifies;
    };
    // The due window is [boundary, boundary + 2 min): 12:01:59.999999999 still notifies, while
    // 12:02:00 and anything before noon do not.
    const Case cases[] = {
        {monday(11, 59, 59), false},
        {monday(12, 0, 0), true},
        {monday(12, 0, 10), true},
        {monday(12, 1, 59, 999999999), true},
        {monday(12, 2, 0), false},
        {monday(13, 0, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rfc3339_text(c.pass));
        // Each case needs fresh state because a notified entry never notifies again.
        TimerSchedulerState state;
        // An update at 11:00 sets the entry's boundary to today's noon.
        ASSERT_TRUE(update(state, payload(true, {kDailyNoon}, R"(["reset"])"), monday(11, 0)));
        pass(state, c.pass);
        EXPECT_EQ(bodies(), c.notifies ? Bodies{"Daily is starting!"} : Bodies{});
        // The notified flag is set only by a pass that actually sent the notification.
        EXPECT_EQ(snapshot(state).entries.at(0).notified, c.notifies);
    }
}

TEST_F(TimerNotifications, NotifiedEntryWaitsForTheNextUpdate)
{
    TimerSchedulerState state;
    ASSERT_TRUE(update(state, payload(true, {kDailyNoon}, R"(["reset"])"), monday(11, 0)));
    pass(state, monday(11, 59, 59));
    EXPECT_EQ(bodies(), Bodies{});
    pass(state, monday(12, 0, 10));
    EXPECT_EQ(bodies(), Bodies{"Daily is starting!"});
    pass(state, monday(12, 0, 40));
    pass(state, monday(12, 1, 10));
    // The next day's occurrence is not computed by the task.
    pass(state, day(16, 12, 0, 10));
    EXPECT_EQ(bodies(), Bodies{});

    ASSERT_TRUE(update(state, payload(true, {kDailyNoon}, R"(["reset"])"), day(16, 11, 0)));
    pass(state, day(16, 12, 0, 10));
    EXPECT_EQ(bodies(), Bodies{"Daily is starting!"});
}

TEST_F(TimerNotifications, ExactlyOnePerDueEntry)
{
    const auto event = timer("event", "Event", R"(["daily",11,59])");
    const auto later = timer("later", "Later", R"(["weekly",3,12,0])");
    const auto silent = timer("silent", "Silent", R"(["daily",12,0])");
    const auto broken = timer("broken", "Broken", R"(["daily",24,0])");
    TimerSchedulerState state;
    // A timer listed twice gives two entries; timers not enabled are not even evaluated.
    ASSERT_TRUE(update(state, payload(true, {kDailyNoon, silent, event, later, event, broken}, R"(["event","later","reset"])"),
                       monday(11, 0)));
    const auto schedule = snapshot(state);
    ASSERT_EQ(schedule.entries.size(), 4u);
    EXPECT_EQ(schedule.entries[0].label, "Daily");
    EXPECT_EQ(schedule.entries[3].id, "event");

    // Daily's window starts at 12:00 and Event's at 11:59 (until 12:01), so both Event entries and
    // Daily fire in this one pass; Later falls on Wednesday.
    pass(state, monday(12, 0, 30));
    EXPECT_EQ(bodies(), (Bodies{"Daily is starting!", "Event is starting!", "Event is starting!"}));
    // Everything due was already notified, and Later's boundary is still two days away.
    pass(state, monday(12, 1, 0));
    EXPECT_EQ(bodies(), Bodies{});
    // Wednesday 12:01 lies inside Later's 12:00–12:02 window.
    pass(state, day(17, 12, 1, 0));
    EXPECT_EQ(bodies(), Bodies{"Later is starting!"});
}

TEST_F(TimerNotifications, BodyCarriesTheWholeLabel)
{
    // A D-Bus string cannot hold NUL: it becomes U+FFFD and nothing after it is lost.
    struct Case {
        const char* short_label; // JSON string text
        const char* body;
    };
    const Case cases[] = {
        {R"(Dai\u0000ly)", "Dai\uFFFDly is starting!"},
        {R"(\u0000)", "\uFFFD is starting!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        TimerSchedulerState state;
        ASSERT_TRUE(update(state, payload(true, {timer("t", c.short_label, R"(["daily",12,0])")}, R"(["t"])"),
                           monday(11, 0)));
        pass(state, monday(12, 0, 10));
        EXPECT_EQ(bodies(), Bodies{c.body});
    }
}

TEST_F(TimerNotifications, DisabledScheduleIsBuiltButSilent)
{
    TimerSchedulerState state;
    ASSERT_TRUE(update(state, payload(false, {kDailyNoon}, R"(["reset"])"), monday(11, 0)));
    auto schedule = snapshot(state);
    EXPECT_FALSE(schedule.enabled);
    ASSERT_EQ(schedule.entries.size(), 1u);
    pass(state, monday(12, 0, 10));
    EXPECT_EQ(bodies(), Bodies{});
    EXPECT_FALSE(snapshot(state).entries[0].notified);

    // Switched on with nothing enabled: nothing is ever notified.
    ASSERT_TRUE(update(state, payload(true, {kDailyNoon}, "[]"), monday(11, 0)));
    EXPECT_TRUE(snapshot(state).entries.empty());
    pass(state, monday(12, 0, 10));
    EXPECT_EQ(bodies(), Bodies{});

    // Rebuilt from its own now: 12:01 is past today's noon.
    ASSERT_TRUE(update(state, payload(true, {kDailyNoon}, R"(["reset"])"), monday(12, 1)));
    pass(state, monday(12, 1, 30));
    EXPECT_EQ(bodies(), Bodies{});
    pass(state, day(16, 12, 0, 30));
    EXPECT_EQ(bodies(), Bodies{"Daily is starting!"});
}

TEST_F(TimerNotifications, FailedUpdateKeepsEntriesAndTakesTheNewFlag)
{
    // Minute 60 makes this weekly schedule fail to evaluate.
    const auto broken = timer("broken", "Broken", R"({"type":"weekly","weekday":1,"hour":12,"minute":60})");
    TimerSchedulerState state;
    ASSERT_TRUE(update(state, payload(true, {kDailyNoon}, R"(["reset"])"), monday(11, 0)));
    pass(state, monday(12, 0, 10));
    EXPECT_EQ(bodies(), Bodies{"Daily is starting!"});

    // The update fails, yet the enabled flag still changes to false while the previous entries and
    // their notified flag remain.
    auto failed = update(state, payload(false, {kDailyNoon, broken}, R"(["reset","broken"])"), monday(12, 0, 20));
    ASSERT_FALSE(failed);
    EXPECT_EQ(app_error_text(failed.error()), "General application error: Failed to compute weekly boundary");
    auto schedule = snapshot(state);
    EXPECT_FALSE(schedule.enabled);
    ASSERT_EQ(schedule.entries.size(), 1u);
    EXPECT_EQ(schedule.entries[0].id, "reset");
    EXPECT_EQ(schedule.entries[0].boundary, monday(12, 0));
    EXPECT_TRUE(schedule.entries[0].notified);

    // Failing again with notifications on: the old, notified entry stays quiet.
    ASSERT_FALSE(update(state, payload(true, {broken}, R"(["broken"])"), monday(12, 0, 30)));
    EXPECT_TRUE(snapshot(state).enabled);
    pass(state, monday(12, 0, 40));
    EXPECT_EQ(bodies(), Bodies{});
}

TEST_F(TimerNotifications, OpenWindowIsAnnouncedAtItsNextStart)
{
    // The range opens Monday 01:00 and closes Friday 13:00; the hunt opens daily at 22:00 and
    // stays open for 22 hours.
    const auto range = timer("war", "War", R"(["weekly-range",1,1,0,5,13,0])");
    const auto multi = timer("hunt", "Hunt", R"({"type":"daily-multi","times":[{"hour":22,"minute":0}],"windowHours":22})");
    TimerSchedulerState state;
    // At Tuesday noon both windows are open (the hunt from Monday 22:00 until Tuesday 20:00), so
    // each boundary is the next start, not the close.
    ASSERT_TRUE(update(state, payload(true, {range, multi}, R"(["war","hunt"])"), day(16, 12, 0)));
    auto schedule = snapshot(state);
    ASSERT_EQ(schedule.entries.size(), 2u);
    EXPECT_EQ(rfc3339_text(schedule.entries[0].boundary), "2025-12-22T01:00:00+00:00");
    EXPECT_EQ(rfc3339_text(schedule.entries[1].boundary), "2025-12-16T22:00:00+00:00");

    pass(state, day(16, 20, 0, 10)); // the window's close
    EXPECT_EQ(bodies(), Bodies{});
    pass(state, day(16, 22, 0, 10));
    EXPECT_EQ(bodies(), Bodies{"Hunt is starting!"});
    pass(state, day(19, 13, 0, 10)); // the range's close
    EXPECT_EQ(bodies(), Bodies{});
    pass(state, day(22, 1, 0, 10));
    EXPECT_EQ(bodies(), Bodies{"War is starting!"});
}

TEST_F(TimerNotifications, TaskPassesOnItsInterval)
{
    TempDir home;
    AppContext app(Paths::make(home.path(), {}), ServiceSettings::from_environment(),
                   std::make_unique<UnavailableClipboard>("none"),
                   std::make_unique<DesktopNotifications>(m_bus->connection()));
    app.set_runtime(std::make_unique<Runtime>(2));
    auto state = std::make_shared<TimerSchedulerState>();
    ASSERT_TRUE(update(*state, payload(true, {kDailyNoon}, R"(["reset"])"), monday(11, 0)));
    // The scheduler passes every 20 ms against a clock fixed at 12:00:10, inside the noon window.
    app.runtime().spawn(run_notification_scheduler(app, state, {std::chrono::milliseconds(20), fixed(monday(12, 0, 10))}));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to ten seconds for the first notification, then about fifteen more intervals; since
    // the entry is marked notified, only one body arrives.
    while (m_bus->received().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Many more passes, still one notification.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(bodies(), Bodies{"Daily is starting!"});
    // Stops the runtime threads before the context, the state and the bus are destroyed.
    app.runtime().shutdown();
}

TEST(TimerSetup, HookRegistersTheScheduleThatTheCommandChanges)
{
    TempDir home;
    AppContext app(Paths::make(home.path(), {}), ServiceSettings::from_environment(),
                   std::make_unique<UnavailableClipboard>("none"), std::make_unique<NoNotifications>());
    app.set_runtime(std::make_unique<Runtime>(1));
    // setup_app registers the TimerSchedulerState, initially disabled with no entries, that the
    // command then changes in place.
    setup_app(app);
    auto state = app.state().try_get<TimerSchedulerState>();
    ASSERT_NE(state, nullptr);

    auto read = [&] {
        return run_sync([&]() -> asio::awaitable<TimerSchedulerState::Schedule> { co_return *co_await state->lock(); }());
    };
    EXPECT_FALSE(read().enabled);
    EXPECT_TRUE(read().entries.empty());

    auto args = parse_json_doc(R"({"payload":{"global_enabled":true,"timers":[)" + kDailyNoon + R"(],"enabled_ids":["reset"]}})");
    ASSERT_TRUE(args);
    // The command goes through the dispatcher table, so the change must land in the very state
    // registered by setup.
    auto reply = run_sync(find_command("update_notification_settings")->task(app, std::move(*args)));
    EXPECT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    auto schedule = read();
    EXPECT_TRUE(schedule.enabled);
    ASSERT_EQ(schedule.entries.size(), 1u);
    EXPECT_EQ(schedule.entries[0].label, "Daily");
    app.runtime().shutdown();
}

TEST_F(TimerNotifications, InvokeUsesTheSessionBusAndStaysQuietAtStart)
{
    TempDir home;
    InvokeOptions options;
    // Points the invoked process at the fixture's bus, so any notification it sent would be
    // recorded here.
    options.env["DBUS_SESSION_BUS_ADDRESS"] = m_bus->address();
    auto r = invoke(home.path(), "update_notification_settings",
                    R"({"payload":)" + payload(true, {timer("now", "Now", R"(["weekly-multi",[1,2,3,4,5,6,7],0,0])")}, R"(["now"])") + "}",
                    options);
    ASSERT_TRUE(r.ok) << r.out << r.err;
    EXPECT_EQ(r.answer, "null");
    EXPECT_EQ(bodies(), Bodies{});
}
