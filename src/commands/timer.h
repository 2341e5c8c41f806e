#pragma once
// calculate_timer_states and update_notification_settings.
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/command.h"
#include "modules/timer/timer.h"

namespace vesper {

class TimerSchedulerState;

struct NotificationUpdatePayload {
    bool global_enabled = false;
    std::vector<TimerDefinition> timers;
    std::vector<std::string> enabled_ids;
};

Expected<NotificationUpdatePayload, std::string> read_notification_update(const JsonView& view);

// Rebuilds the schedule under its lock: `enabled` first, then one entry per
// timer whose id is enabled, boundaries evaluated at one reading of the clock.
// A failed evaluation keeps the previous entries.
asio::awaitable<Result<void>> apply_notification_update(TimerSchedulerState& state,
                                                        const NotificationUpdatePayload& payload,
                                                        const UtcClock& clock);

std::span<const CommandEntry> timer_commands();

} // namespace vesper
