#pragma once
// UTC instants with nanosecond precision over a proleptic Gregorian calendar
// of years -262143 to 262142, and the calendar operations of the timers.
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vesper {

struct Instant {
    std::int64_t seconds = 0; // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0;  // 0 to 999,999,999

    // Compares by date, second of the day, then nanosecond.
    auto operator<=>(const Instant&) const = default;
};

struct CivilDate {
    std::int64_t year;
    unsigned month; // 1 to 12
    unsigned day;   // 1 to 31
    bool operator==(const CivilDate&) const = default;
};

inline constexpr std::int64_t kMinYear = -262143;
inline constexpr std::int64_t kMaxYear = 262142;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
CivilDate civil_from_days(std::int64_t days);

// The UTC date of an instant, as days since 1970-01-01.
std::int64_t day_number(Instant t);
// Monday = 0 to Sunday = 6.
int weekday_from_monday(std::int64_t day);

// The instant of that date at hour:minute:00.000000000; nothing when hour is
// 24 or more or minute 60 or more, or when the date lies outside the calendar.
std::optional<Instant> at(std::int64_t day, std::uint32_t hour, std::uint32_t minute);

// t + seconds; nothing when the result would leave the calendar.
std::optional<Instant> add_seconds(Instant t, std::int64_t seconds);

bool in_calendar(Instant t);

// The instant of a civil date-time (for tests and callers that build instants).
std::optional<Instant> make_instant(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                    unsigned second = 0, std::uint32_t nanos = 0);

// The current UTC time.
Instant utc_now();

// A source of the current UTC time, replaceable in tests.
using UtcClock = std::function<Instant()>;

// "2025-12-14T21:00:00+00:00"; a fraction of 3, 6 or 9 digits only when the
// nanoseconds are not zero; years outside 0 to 9999 signed, four digits at least.
std::string rfc3339_text(Instant t);

} // namespace vesper
