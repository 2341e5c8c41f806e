#include "state/timer_state.h"

#include <fmt/format.h>

#include "platform/app_context.h"
#include "platform/runtime.h"
#include "platform/services.h"

namespace vesper {

namespace {

// An entry is due for two minutes after its boundary.
constexpr std::int64_t kGraceSeconds = 120;

} // namespace

asio::awaitable<TimerSchedulerState::Locked> TimerSchedulerState::lock()
{
    auto guard = co_await m_mutex.lock();
    co_return Locked(std::move(guard), m_schedule);
}

asio::awaitable<void> run_notification_pass(NotificationService& notifications, TimerSchedulerState& state,
                                            const UtcClock& clock)
{
    auto schedule = co_await state.lock();
    if (!schedule->enabled)
        co_return;
    const Instant now = clock();
    // Seconds stay far inside 64 bits for any calendar instant.
    const Instant earliest{now.seconds - kGraceSeconds, now.nanos};
    for (auto& entry : schedule->entries) {
        if (entry.notified || entry.boundary > now || entry.boundary <= earliest)
            continue;
        // Marked first: a notification is attempted once, whatever its outcome.
        entry.notified = true;
        notifications.show(kTimerNotificationTitle, fmt::format("{} is starting!", entry.label));
    }
}

asio::awaitable<void> run_notification_scheduler(AppContext& app, std::shared_ptr<TimerSchedulerState> state,
                                                 SchedulerOptions options)
{
    for (;;) {
        co_await sleep_for(options.interval);
        co_await run_notification_pass(app.notifications(), *state, options.clock);
    }
}

} // namespace vesper
