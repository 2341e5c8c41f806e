/*
 * Converts between UTC instants, day numbers and civil dates in a proleptic Gregorian calendar
 * limited to kMinYear to kMaxYear. at, add_seconds and make_instant refuse any result outside that
 * range. Division is floored throughout, so instants before 1970 map to the day they fall in and
 * to a non-negative second of that day.
 */
#include "modules/timer/instant.h"

#include <chrono>

#include <fmt/format.h>

namespace vesper {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    // C++ division truncates; this rounds toward minus infinity instead: -1 / 86400 gives -1, not
    // 0, so second -1 falls on day -1.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t first_day() { return days_from_civil(kMinYear, 1, 1); }
std::int64_t last_day() { return days_from_civil(kMaxYear, 12, 31); }

} // namespace

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March so that a leap day ends the year: January and February belong
    // to the year before, and mp runs from 0 for March to 11 for February.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = month > 2 ? month - 3 : month + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years is 146097 days, and 719468 is the day count of 1970-01-01 from
    // 0000-03-01. Trace of 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t days)
{
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // The inverse of days_from_civil: the subtracted quotients remove the era's leap days so the
    // year of the era comes out by plain division by 365.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t day_number(Instant t) { return floor_div(t.seconds, kSecondsPerDay); }

int weekday_from_monday(std::int64_t day)
{
    // 1970-01-01 was a Thursday.
    auto r = (day + 3) % 7;
    // % keeps the sign of a negative day; day -4 gives -1, shifted to 6, a Sunday.
    return static_cast<int>(r < 0 ? r + 7 : r);
}

bool in_calendar(Instant t)
{
    // The range runs from the first second of kMinYear-01-01 to the last second of kMaxYear-12-31.
    return t.nanos < 1'000'000'000 && t.seconds >= first_day() * kSecondsPerDay
        && t.seconds <= last_day() * kSecondsPerDay + (kSecondsPerDay - 1);
}

std::optional<Instant> at(std::int64_t day, std::uint32_t hour, std::uint32_t minute)
{
    // Checked before multiplying, so day * 86400 stays far inside 64 bits.
    if (hour >= 24 || minute >= 60 || day < first_day() || day > last_day())
        return std::nullopt;
    return Instant{day * kSecondsPerDay + hour * 3600 + minute * 60, 0};
}

std::optional<Instant> add_seconds(Instant t, std::int64_t seconds)
{
    Instant out = t;
    // A compiler builtin reports signed overflow instead of wrapping; nanos carry over unchanged.
    if (__builtin_add_overflow(t.seconds, seconds, &out.seconds) || !in_calendar(out))
        return std::nullopt;
    return out;
}

std::optional<Instant> make_instant(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                    unsigned second, std::uint32_t nanos)
{
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 || second >= 60
        || nanos >= 1'000'000'000)
        return std::nullopt;
    const auto days = days_from_civil(year, month, day);
    // The round trip catches days the month lacks: 2023-02-29 is counted as the day of 2023-03-01,
    // whose date differs, so it is refused; day 32 fails the same way.
    if (civil_from_days(days) != CivilDate{year, month, day})
        return std::nullopt;
    auto start = at(days, hour, minute);
    if (!start)
        return std::nullopt;
    return Instant{start->seconds + second, nanos};
}

Instant utc_now()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // Floored so that a clock before 1970 still gives nanos of 0 to 999,999,999: ns -1 gives
    // seconds -1 and nanos 999,999,999.
    const auto seconds = floor_div(ns, 1'000'000'000);
    return {seconds, static_cast<std::uint32_t>(ns - seconds * 1'000'000'000)};
}

std::string rfc3339_text(Instant t)
{
    const auto day = day_number(t);
    const auto date = civil_from_days(day);
    const auto second_of_day = t.seconds - day * kSecondsPerDay;

    // {:+05} always writes a sign and pads to four digits at least: year -1 gives "-0001", 10000
    // gives "+10000".
    std::string out = (date.year >= 0 && date.year <= 9999) ? fmt::format("{:04}", date.year)
                                                             : fmt::format("{:+05}", date.year);
    out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}", date.month, date.day, second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60);
    if (t.nanos != 0) {
        // The shortest exact length is chosen: 500,000,000 ns gives ".500", 2,000 ns ".000002",
        // 1,500 ns ".000001500".
        if (t.nanos % 1'000'000 == 0)
            out += fmt::format(".{:03}", t.nanos / 1'000'000);
        else if (t.nanos % 1'000 == 0)
            out += fmt::format(".{:06}", t.nanos / 1'000);
        else
            out += fmt::format(".{:09}", t.nanos);
    }
    out += "+00:00";
    return out;
}

} // namespace vesper
