// Evaluation of timer schedules at an instant, in UTC.
#include "modules/timer/timer.h"

#include "platform/log.h"

namespace vesper {

namespace {

// Target name under which failure() logs.
constexpr const char* kTarget = "vesper_lib::modules::timer";
// Fixed second counts with no leap seconds: a week is 7 × 86,400 = 604,800 and a year is 365 days;
// kYear only seeds the searches for the earliest boundary.
constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kWeek = 604'800;
constexpr std::int64_t kYear = 31'536'000;
// Used as both the log line and the error text when an instant leaves the calendar.
constexpr const char* kOutOfRange = "Timer boundary lies outside the supported calendar";

// Logs the detailed message, which may carry the numbers, but returns a General error with only
// the short text, so callers see a generic reason while the log keeps the detail.
AppError failure(const std::string& log_message, const char* text)
{
    LOG_ERROR(kTarget, "{}", log_message);
    return AppError::general(text);
}

// Every shift in this file goes through here, so an instant pushed off the calendar becomes a
// logged General error instead of an empty value.
Result<Instant> plus(Instant t, std::int64_t seconds)
{
    auto out = add_seconds(t, seconds);
    if (!out)
        return unexpected(failure(kOutOfRange, kOutOfRange));
    return *out;
}

// Days from today to the next such weekday, today included; the sum wraps as
// a signed 32-bit number and the remainder keeps its sign.
std::int64_t day_offset(std::uint32_t weekday, Instant now)
{
    const auto today = static_cast<std::uint32_t>(weekday_from_monday(day_number(now)));
    const auto sum = static_cast<std::int32_t>(weekday + 6u - today);
    return sum % 7;
}

// at(UTC date of (now + offset(weekday) days), hour, minute)
Result<std::optional<Instant>> at_weekday(std::uint32_t weekday, std::uint32_t hour, std::uint32_t minute, Instant now)
{
    // Shifting now by whole days and then taking that day's date drops now's own time of day; at()
    // yields nothing for an impossible hour or minute, and that empty value passes through to the
    // caller.
    const auto shifted = VESPER_TRY(plus(now, day_offset(weekday, now) * kDay));
    return at(day_number(shifted), hour, minute);
}

// The earliest of several weekly occurrences; ties keep the first.
template <class Entries, class Fields>
Result<ScheduleState> earliest_weekly(const Entries& entries, Fields fields, Instant now)
{
    // Starting a year ahead means that with no entries, or only entries with impossible times, the
    // result is now plus a year and closed.
    ScheduleState best{VESPER_TRY(plus(now, kYear)), false};
    for (const auto& entry : entries) {
        const auto [weekday, hour, minute] = fields(entry);
        const auto c = VESPER_TRY(next_weekly_boundary(weekday, hour, minute, now));
        // Strict comparison keeps the first of equal candidates; is_open stays false, since
        // weekday kinds have no window.
        if (c && *c < best.boundary)
            best.boundary = *c;
    }
    return best;
}

Result<ScheduleState> evaluate(const TimerSchedule::Daily& s, Instant now)
{
    // Here an impossible hour or minute is an error, whereas the multi-time kinds skip such
    // entries.
    const auto cand = at(day_number(now), s.hour, s.minute);
    if (!cand)
        return unexpected(failure(fmt::format("Failed to compute daily boundary for {}:{}", s.hour, s.minute),
                                  "Failed to compute daily boundary"));
    // Equality counts as passed: for 10:00 daily, now 09:59 gives today 10:00, but now exactly
    // 10:00 gives tomorrow 10:00.
    if (now < *cand)
        return ScheduleState{*cand, false};
    return ScheduleState{VESPER_TRY(plus(*cand, kDay)), false};
}

Result<ScheduleState> evaluate(const TimerSchedule::Weekly& s, Instant now)
{
    // An empty boundary here means an impossible hour or minute, which is turned into an error.
    const auto boundary = VESPER_TRY(next_weekly_boundary(s.weekday, s.hour, s.minute, now));
    if (!boundary)
        return unexpected(failure(
            fmt::format("Failed to compute weekly boundary for wd={} {}:{}", s.weekday, s.hour, s.minute),
            "Failed to compute weekly boundary"));
    return ScheduleState{*boundary, false};
}

Result<ScheduleState> evaluate(const TimerSchedule::WeeklyMulti& s, Instant now)
{
    // Each listed weekday shares the one hour and minute.
    return earliest_weekly(
        s.weekdays, [&](std::uint32_t weekday) { return std::tuple{weekday, s.hour, s.minute}; }, now);
}

Result<ScheduleState> evaluate(const TimerSchedule::WeeklyTimes& s, Instant now)
{
    return earliest_weekly(
        s.times, [](const WeekdayTime& t) { return std::tuple{t.weekday, t.hour, t.minute}; }, now);
}

Result<ScheduleState> evaluate(const TimerSchedule::WeeklyRange& s, Instant now)
{
    constexpr const char* kThisWeek = "Failed to compute weekly range boundary";
    constexpr const char* kNextWeek = "Failed to compute next weekly range boundary";
    // The window opens today or within six days and closes at the first close after that opening.
    const auto window = VESPER_TRY(weekly_window(s, now));
    if (!window)
        return unexpected(failure(kThisWeek, kThisWeek));
    if (window->open <= now && now < window->close)
        return ScheduleState{window->close, true};
    // Example: open Sunday 20:00, close Tuesday 08:00, now Monday 10:00: the window found opens
    // next Sunday, its close a week before is tomorrow 08:00, later than now, so the state is open
    // until then.
    if (now < window->open) {
        // Still inside the window that opened a week before?
        const auto previous_close = VESPER_TRY(plus(window->close, -kWeek));
        if (now < previous_close)
            return ScheduleState{previous_close, true};
        return ScheduleState{window->open, false};
    }
    // Now is at or past this window's close, so the window looked up from a week ahead gives the
    // next opening.
    const auto next = VESPER_TRY(weekly_window(s, VESPER_TRY(plus(now, kWeek))));
    if (!next)
        return unexpected(failure(kNextWeek, kNextWeek));
    return ScheduleState{next->open, false};
}

Result<ScheduleState> evaluate(const TimerSchedule::DailyMulti& s, Instant now)
{
    // The window length is in hours and becomes seconds below; no window behaves like several
    // daily times.
    const std::int64_t window = s.window_hours.value_or(0);
    const auto today = day_number(now);
    ScheduleState best{VESPER_TRY(plus(now, kYear)), false};
    for (const auto& t : s.times) {
        // Impossible times are skipped rather than failing the whole schedule.
        const auto cand = at(today, t.hour, t.minute);
        if (!cand)
            continue;
        ScheduleState c;
        if (window > 0) {
            // Start is the latest occurrence at or before now. Example: 22:00 with a four-hour
            // window and now 01:00: start is yesterday 22:00, end today 02:00, so it is open until
            // 02:00; at 03:00 it is closed until 22:00.
            const auto start = now >= *cand ? *cand : VESPER_TRY(plus(*cand, -kDay));
            const auto end = VESPER_TRY(plus(start, window * 3600));
            if (now < end)
                c = {end, true};
            else if (now < *cand)
                c = {*cand, false};
            else
                c = {VESPER_TRY(plus(*cand, kDay)), false};
        } else {
            // Without a window this is the Daily rule for each time.
            c = now < *cand ? ScheduleState{*cand, false} : ScheduleState{VESPER_TRY(plus(*cand, kDay)), false};
        }
        // The earliest boundary wins whether its state is open or closed, and ties keep the
        // earlier entry.
        if (c.boundary < best.boundary)
            best = c;
    }
    return best;
}

} // namespace

Result<std::optional<Instant>> next_weekly_boundary(std::uint32_t weekday, std::uint32_t hour, std::uint32_t minute,
                                                    Instant now)
{
    // A candidate on today's date can lie at or before now; only then is it moved a week on, so
    // the result is always strictly after now.
    auto cand = VESPER_TRY(at_weekday(weekday, hour, minute, now));
    if (cand && *cand <= now)
        cand = VESPER_TRY(plus(*cand, kWeek));
    return cand;
}

Result<std::optional<WeeklyWindow>> weekly_window(const TimerSchedule::WeeklyRange& r, Instant now)
{
    // Both ends are taken independently from now's date; if either has an impossible time there is
    // no window.
    const auto open = VESPER_TRY(at_weekday(r.open_weekday, r.open_hour, r.open_minute, now));
    const auto close = VESPER_TRY(at_weekday(r.close_weekday, r.close_hour, r.close_minute, now));
    if (!open || !close)
        return std::optional<WeeklyWindow>{};
    WeeklyWindow window{*open, *close};
    // A close on or before the opening moves a week later, so equal open and close times give a
    // window a full week long.
    if (window.close <= window.open)
        window.close = VESPER_TRY(plus(window.close, kWeek));
    return std::optional<WeeklyWindow>{window};
}

Result<ScheduleState> evaluate_schedule(const TimerSchedule& schedule, Instant now)
{
    // Dispatches to the evaluate overload of the active alternative.
    return std::visit([&](const auto& kind) { return evaluate(kind, now); }, schedule.kind);
}

Result<Instant> next_start(const TimerSchedule& schedule, Instant now)
{
    const auto state = VESPER_TRY(evaluate_schedule(schedule, now));
    // A closed state's boundary is already the next start.
    if (!state.is_open)
        return state.boundary;
    // Only the DailyMulti and WeeklyRange evaluations can report open, so past this branch the
    // kind is WeeklyRange and std::get below finds it.
    if (const auto* multi = std::get_if<TimerSchedule::DailyMulti>(&schedule.kind)) {
        // The earliest time of day after now, windows left aside.
        auto starts = *multi;
        // Dropping the window turns each time into a plain daily start, giving the earliest time
        // of day after now.
        starts.window_hours.reset();
        return VESPER_TRY(evaluate(starts, now)).boundary;
    }
    const auto& range = std::get<TimerSchedule::WeeklyRange>(schedule.kind);
    // While the range is open, its next opening strictly after now is the following week's.
    const auto open = VESPER_TRY(next_weekly_boundary(range.open_weekday, range.open_hour, range.open_minute, now));
    if (!open)
        return unexpected(failure("Failed to compute next weekly range boundary", "Failed to compute next weekly range boundary"));
    return *open;
}

} // namespace vesper
