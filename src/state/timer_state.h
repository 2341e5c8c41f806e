#pragma once
// The notification schedule shared by update_notification_settings and the
// notification task, and the task itself.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "modules/timer/instant.h"
#include "platform/async_mutex.h"

namespace vesper {

class AppContext;
class NotificationService;

struct ScheduledNotification {
    std::string id;
    std::string label; // the timer's shortLabel
    Instant boundary;
    bool notified = false;
};

class TimerSchedulerState {
public:
    // The clock the schedule's boundaries are computed against.
    explicit TimerSchedulerState(UtcClock clock = utc_now) : m_clock(std::move(clock)) {}
    const UtcClock& clock() const { return m_clock; }

    struct Schedule {
        bool enabled = false;
        // In the order of the timers of the last successful update.
        std::vector<ScheduledNotification> entries;
    };

    // The schedule, reachable only while its lock is held.
    class Locked {
    public:
        Locked(AsyncMutex::Guard guard, Schedule& schedule) : m_guard(std::move(guard)), m_schedule(&schedule) {}
        Schedule* operator->() const { return m_schedule; }
        Schedule& operator*() const { return *m_schedule; }

    private:
        AsyncMutex::Guard m_guard;
        Schedule* m_schedule;
    };

    // Waits, suspended, while another holder has the lock.
    asio::awaitable<Locked> lock();

private:
    UtcClock m_clock;
    AsyncMutex m_mutex;
    Schedule m_schedule;
};

inline constexpr const char* kTimerNotificationTitle = "Zephra Toolkit: Timer Event";

// One pass under the lock: while enabled, each entry not yet notified whose
// boundary lies in (now - 120 s, now] is marked and its notification raised.
// The clock is read once, after the lock is taken.
asio::awaitable<void> run_notification_pass(NotificationService& notifications, TimerSchedulerState& state,
                                            const UtcClock& clock);

struct SchedulerOptions {
    std::chrono::steady_clock::duration interval = std::chrono::seconds(30);
    UtcClock clock = utc_now;
};

// Sleeps, runs a pass, and again, for the life of the process.
asio::awaitable<void> run_notification_scheduler(AppContext& app, std::shared_ptr<TimerSchedulerState> state,
                                                 SchedulerOptions options = {});

} // namespace vesper
