#pragma once
// The game's recurring timers as the page describes them, and their
// evaluation at an instant: the next boundary and whether the window is open.
// Everything is UTC.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app_error.h"
#include "core/json_doc.h"
#include "modules/timer/instant.h"

namespace vesper {

struct TimeOfDay {
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
};

struct WeekdayTime {
    std::uint32_t weekday = 0; // 1 = Monday to 7 = Sunday
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
};

namespace schedule_kind {

struct Daily {
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
};
struct Weekly {
    std::uint32_t weekday = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
};
struct WeeklyMulti {
    std::vector<std::uint32_t> weekdays;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
};
struct WeeklyRange {
    std::uint32_t open_weekday = 0;
    std::uint32_t open_hour = 0;
    std::uint32_t open_minute = 0;
    std::uint32_t close_weekday = 0;
    std::uint32_t close_hour = 0;
    std::uint32_t close_minute = 0;
};
struct DailyMulti {
    std::vector<TimeOfDay> times;
    std::optional<std::uint32_t> window_hours; // none counts as 0
};
struct WeeklyTimes {
    std::vector<WeekdayTime> times;
};

} // namespace schedule_kind

struct TimerSchedule {
    using Daily = schedule_kind::Daily;
    using Weekly = schedule_kind::Weekly;
    using WeeklyMulti = schedule_kind::WeeklyMulti;
    using WeeklyRange = schedule_kind::WeeklyRange;
    using DailyMulti = schedule_kind::DailyMulti;
    using WeeklyTimes = schedule_kind::WeeklyTimes;

    // In the order of the tags "daily", "weekly", "weekly-multi",
    // "weekly-range", "daily-multi", "weekly-times".
    std::variant<Daily, Weekly, WeeklyMulti, WeeklyRange, DailyMulti, WeeklyTimes> kind;
};

struct TimerDefinition {
    std::string id;
    std::string label;
    std::string short_label;
    std::string icon;
    TimerSchedule schedule;
};

// Readers of the page's JSON; the error is the reason of an argument failure.
Expected<TimerDefinition, std::string> read_timer_definition(const JsonView& view);
Expected<std::vector<TimerDefinition>, std::string> read_timer_list(const JsonView& view);
Expected<TimerSchedule, std::string> read_timer_schedule(const JsonView& view);

struct ScheduleState {
    Instant boundary;
    bool is_open = false;
};

struct WeeklyWindow {
    Instant open;
    Instant close;
};

// The first occurrence of weekday/hour:minute after now; nothing when hour or
// minute is impossible. Fails only when the instant would leave the calendar.
Result<std::optional<Instant>> next_weekly_boundary(std::uint32_t weekday, std::uint32_t hour, std::uint32_t minute,
                                                    Instant now);

// The window that opens today or within the next six days, closing at the
// first close time after its opening.
Result<std::optional<WeeklyWindow>> weekly_window(const TimerSchedule::WeeklyRange& range, Instant now);

// The next boundary (the next start, or the close of an open window) and
// whether the window is open at now. Failures are logged and General.
Result<ScheduleState> evaluate_schedule(const TimerSchedule& schedule, Instant now);

// The next instant after now at which the timer starts, open window or not.
Result<Instant> next_start(const TimerSchedule& schedule, Instant now);

} // namespace vesper
