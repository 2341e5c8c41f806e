// Timer records and their evaluation at fixed instants.
#include <gtest/gtest.h>

#include <string>

#include "modules/timer/timer.h"

using namespace vesper;

namespace {

// Builds an Instant from calendar fields, with seconds and nanoseconds defaulting to zero, and
// throws when make_instant gives nothing (e.g. 2025-02-29, which TimerInstant.Rfc3339Text shows it
// rejects). kEvalCases calls it at namespace scope, so a bad date there throws during static
// initialization and ends the program before any test runs.
Instant utc(std::int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s = 0, std::uint32_t ns = 0)
{
    auto t = make_instant(y, mo, d, h, mi, s, ns);
    if (!t)
        throw std::invalid_argument("not a calendar instant");
    return *t;
}

// Test inputs must be well-formed JSON, so a syntax error throws with the parser's message instead
// of posing as a reading failure.
JsonDoc parse(const std::string& text)
{
    auto doc = parse_json_doc(text);
    if (!doc)
        throw std::invalid_argument(doc.error());
    return std::move(doc).value();
}

// Returns the reader's Expected unchanged, so tests can check both a parsed schedule and the exact
// reason text of a rejected one; only malformed JSON throws.
Expected<TimerSchedule, std::string> schedule_from(const std::string& text)
{
    auto doc = parse(text);
    return read_timer_schedule(JsonView::root(doc));
}

// 2025-12-14 is a Sunday; 2025-12-15 the Monday after it.
struct EvalCase {
    // Handed to SCOPED_TRACE, so a failing row names itself among the others.
    const char* name;
    // Either an object tagged by "type" or an array with the tag first and the fields after it in
    // declaration order; both forms appear in the rows.
    const char* schedule;
    Instant now;
    // Expected rfc3339_text of the result's boundary. In the rows an open state's boundary is when
    // the window closes, and a closed one's is when it next opens or fires.
    const char* boundary;
    // Expected is_open. For daily-multi with windowHours 22, the window opening at 22:00 on the
    // 14th lasts until 20:00 on the 15th, so at 10:00 on the 15th the row expects open with
    // boundary 20:00, and at 21:00 closed with boundary 22:00.
    bool open;
};

// Rows by variant. Weekdays 0 and 7 both land on Sunday and 8 on Monday. A fired time counts as
// past, so "at its time" gives the next one. Where nothing can fire (empty lists, only impossible
// times, or a window longer than a year) the expected boundary is now plus one calendar year, with
// the nanoseconds kept: 2025-12-15T08:00:05.123456789 gives 2026-12-15T08:00:05.123456789.
// Multi-time variants skip impossible times such as 24:00 or 8:61 rather than failing.
const EvalCase kEvalCases[] = {
    {"daily at its time", R"({"type":"daily","hour":21,"minute":0})", utc(2025, 12, 14, 21, 0), "2025-12-15T21:00:00+00:00", false},
    {"daily a second before", R"({"type":"daily","hour":21,"minute":0})", utc(2025, 12, 14, 20, 59, 59), "2025-12-14T21:00:00+00:00", false},
    {"daily a nanosecond before", R"({"type":"daily","hour":21,"minute":0})", utc(2025, 12, 14, 20, 59, 59, 999999999), "2025-12-14T21:00:00+00:00", false},
    {"daily across the year", R"({"type":"daily","hour":0,"minute":30})", utc(2025, 12, 31, 23, 0), "2026-01-01T00:30:00+00:00", false},

    {"weekly Sunday at its time", R"({"type":"weekly","weekday":7,"hour":21,"minute":0})", utc(2025, 12, 14, 21, 0), "2025-12-21T21:00:00+00:00", false},
    {"weekly 0 is Sunday", R"({"type":"weekly","weekday":0,"hour":21,"minute":0})", utc(2025, 12, 14, 20, 0), "2025-12-14T21:00:00+00:00", false},
    {"weekly 8 is Monday", R"({"type":"weekly","weekday":8,"hour":9,"minute":0})", utc(2025, 12, 14, 20, 0), "2025-12-15T09:00:00+00:00", false},
    {"weekly earlier today is next week", R"({"type":"weekly","weekday":1,"hour":9,"minute":0})", utc(2025, 12, 15, 10, 0), "2025-12-22T09:00:00+00:00", false},
    // 2147483647 + 6 wraps to a negative sum: four days back, then a week on.
    {"weekly offset wraps", R"({"type":"weekly","weekday":2147483647,"hour":9,"minute":0})", utc(2025, 12, 15, 10, 0), "2025-12-18T09:00:00+00:00", false},

    {"weekly-multi earliest", R"({"type":"weekly-multi","weekdays":[3,1,9],"hour":9,"minute":0})", utc(2025, 12, 15, 8, 0), "2025-12-15T09:00:00+00:00", false},
    {"weekly-multi empty keeps the fraction", R"({"type":"weekly-multi","weekdays":[],"hour":9,"minute":0})", utc(2025, 12, 15, 8, 0, 5, 123456789), "2026-12-15T08:00:05.123456789+00:00", false},
    {"weekly-multi impossible time", R"({"type":"weekly-multi","weekdays":[1,2],"hour":9,"minute":60})", utc(2025, 12, 15, 8, 0, 5, 120000000), "2026-12-15T08:00:05.120+00:00", false},
    {"weekly-times earliest", R"({"type":"weekly-times","times":[{"weekday":7,"hour":21,"minute":0},{"weekday":3,"hour":12,"minute":0},{"weekday":1,"hour":24,"minute":0}]})", utc(2025, 12, 15, 8, 0), "2025-12-17T12:00:00+00:00", false},
    {"weekly-times empty", R"({"type":"weekly-times","times":[]})", utc(2025, 12, 15, 8, 0, 0, 5000), "2026-12-15T08:00:00.000005+00:00", false},

    {"range Monday 00:30", R"(["weekly-range",1,1,0,5,13,0])", utc(2025, 12, 15, 0, 30), "2025-12-15T01:00:00+00:00", false},
    {"range Monday 02:00", R"(["weekly-range",1,1,0,5,13,0])", utc(2025, 12, 15, 2, 0), "2025-12-19T13:00:00+00:00", true},
    {"range Tuesday 12:00", R"(["weekly-range",1,1,0,5,13,0])", utc(2025, 12, 16, 12, 0), "2025-12-19T13:00:00+00:00", true},
    {"range Friday 13:00 exactly", R"(["weekly-range",1,1,0,5,13,0])", utc(2025, 12, 19, 13, 0), "2025-12-22T01:00:00+00:00", false},
    {"range Friday just before close", R"(["weekly-range",1,1,0,5,13,0])", utc(2025, 12, 19, 12, 59, 59, 999000000), "2025-12-19T13:00:00+00:00", true},
    {"range Saturday", R"(["weekly-range",1,1,0,5,13,0])", utc(2025, 12, 20, 10, 0), "2025-12-22T01:00:00+00:00", false},
    {"range over the week's end, Monday", R"(["weekly-range",7,20,0,1,4,0])", utc(2025, 12, 15, 2, 0), "2025-12-15T04:00:00+00:00", true},
    {"range over the week's end, Sunday night", R"(["weekly-range",7,20,0,1,4,0])", utc(2025, 12, 14, 21, 0), "2025-12-15T04:00:00+00:00", true},
    {"range over the week's end, Sunday before", R"(["weekly-range",7,20,0,1,4,0])", utc(2025, 12, 14, 19, 0), "2025-12-14T20:00:00+00:00", false},
    {"range close equals open, at it", R"(["weekly-range",3,10,0,3,10,0])", utc(2025, 12, 17, 10, 0), "2025-12-24T10:00:00+00:00", true},
    {"range close equals open, before it", R"(["weekly-range",3,10,0,3,10,0])", utc(2025, 12, 15, 8, 0), "2025-12-17T10:00:00+00:00", true},

    {"multi 22 hours at 10:00", R"({"type":"daily-multi","times":[{"hour":22,"minute":0}],"windowHours":22})", utc(2025, 12, 15, 10, 0), "2025-12-15T20:00:00+00:00", true},
    {"multi 22 hours at 21:00", R"({"type":"daily-multi","times":[{"hour":22,"minute":0}],"windowHours":22})", utc(2025, 12, 15, 21, 0), "2025-12-15T22:00:00+00:00", false},
    {"multi 22 hours at 23:00", R"({"type":"daily-multi","times":[{"hour":22,"minute":0}],"windowHours":22})", utc(2025, 12, 15, 23, 0), "2025-12-16T20:00:00+00:00", true},
    {"multi window 0 at 23:00", R"({"type":"daily-multi","times":[{"hour":22,"minute":0}],"windowHours":0})", utc(2025, 12, 15, 23, 0), "2025-12-16T22:00:00+00:00", false},
    {"multi window absent at 10:00", R"({"type":"daily-multi","times":[{"hour":22,"minute":0}]})", utc(2025, 12, 15, 10, 0), "2025-12-15T22:00:00+00:00", false},
    {"multi window null at 23:00", R"({"type":"daily-multi","times":[[22,0]],"windowHours":null})", utc(2025, 12, 15, 23, 0), "2025-12-16T22:00:00+00:00", false},
    {"multi skips impossible times", R"(["daily-multi",[[25,0],[9,0],[8,61]],null])", utc(2025, 12, 15, 10, 0), "2025-12-16T09:00:00+00:00", false},
    // The 10:00 window ends at 12:00, when the 12:00 time starts: the first listed decides.
    {"multi tie, window first", R"(["daily-multi",[[10,0],[12,0]],2])", utc(2025, 12, 15, 11, 0), "2025-12-15T12:00:00+00:00", true},
    {"multi tie, start first", R"(["daily-multi",[[12,0],[10,0]],2])", utc(2025, 12, 15, 11, 0), "2025-12-15T12:00:00+00:00", false},
    // A window longer than the fallback loses to it.
    {"multi window past a year", R"(["daily-multi",[[10,0]],9000])", utc(2025, 12, 15, 11, 0), "2026-12-15T11:00:00+00:00", false},
};

} // namespace

// Each row is read, evaluated and compared on both the boundary text and the open flag. An ASSERT
// inside the loop ends the whole test, so a row that fails to read or evaluate hides every later
// row.
TEST(TimerEvaluation, FixedInstants)
{
    for (const auto& c : kEvalCases) {
        SCOPED_TRACE(c.name);
        auto schedule = schedule_from(c.schedule);
        ASSERT_TRUE(schedule) << schedule.error();
        auto state = evaluate_schedule(*schedule, c.now);
        // app_error_text renders the evaluation error so the failure message shows why, not only
        // that it failed.
        ASSERT_TRUE(state) << app_error_text(state.error());
        // Comparing text rather than Instants also checks the fraction's formatting: 120000000 ns
        // must print as ".120".
        EXPECT_EQ(rfc3339_text(state->boundary), c.boundary);
        EXPECT_EQ(state->is_open, c.open);
    }
}

// Schedules that read fine but cannot be evaluated must fail with ErrorKind::General and an exact
// cause. Out-of-range hours or minutes in daily, weekly and weekly-range give a per-variant
// message, unlike the multi-time variants, which skip such times. Results past kMaxYear or before
// kMinYear give the calendar message: at kMaxYear-12-31 22:00, 21:00 has passed, so the next one
// would fall in the following year.
TEST(TimerEvaluation, Failures)
{
    struct Case {
        const char* name;
        const char* schedule;
        Instant now;
        // Compared against error().cause() exactly, so any rewording of the message breaks the
        // test.
        const char* text;
    };
    const Case cases[] = {
        {"daily hour 24", R"(["daily",24,0])", utc(2025, 12, 15, 10, 0), "Failed to compute daily boundary"},
        {"daily minute 60", R"(["daily",23,60])", utc(2025, 12, 15, 10, 0), "Failed to compute daily boundary"},
        {"weekly hour 24", R"(["weekly",1,24,0])", utc(2025, 12, 15, 10, 0), "Failed to compute weekly boundary"},
        {"range close minute 60", R"(["weekly-range",1,1,0,5,13,60])", utc(2025, 12, 15, 10, 0), "Failed to compute weekly range boundary"},
        {"range open hour 99", R"(["weekly-range",1,99,0,5,13,0])", utc(2025, 12, 15, 10, 0), "Failed to compute weekly range boundary"},
        // Beyond the calendar: an orderly failure, not a crash.
        {"window of 2^32-1 hours", R"(["daily-multi",[[22,0]],4294967295])", utc(2025, 12, 15, 10, 0), "Timer boundary lies outside the supported calendar"},
        {"daily on the last day", R"(["daily",21,0])", utc(kMaxYear, 12, 31, 22, 0), "Timer boundary lies outside the supported calendar"},
        {"fallback on the last day", R"(["weekly-multi",[],1,0])", utc(kMaxYear, 12, 1, 0, 0), "Timer boundary lies outside the supported calendar"},
        {"previous day on the first day", R"(["daily-multi",[[22,0]],30])", utc(kMinYear, 1, 1, 10, 0), "Timer boundary lies outside the supported calendar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = schedule_from(c.schedule);
        ASSERT_TRUE(schedule) << schedule.error();
        auto state = evaluate_schedule(*schedule, c.now);
        // Must hold before error() is read on the next lines, so it is an ASSERT rather than an
        // EXPECT.
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error().kind(), ErrorKind::General);
        EXPECT_EQ(state.error().cause(), c.text);
    }
}

// The helpers answer impossible hour or minute values with a successful Expected holding an empty
// optional, not with an error; evaluate_schedule fails for the same parts in the Failures test.
TEST(TimerEvaluation, ImpossibleWeeklyPartsGiveNothing)
{
    const auto now = utc(2025, 12, 15, 10, 0);
    // Arguments are weekday, hour, minute and the instant to start from.
    auto boundary = next_weekly_boundary(1, 24, 0, now);
    ASSERT_TRUE(boundary);
    // ASSERT_TRUE checks the outer Expected and has_value the inner optional; only the inner one
    // is empty here.
    EXPECT_FALSE(boundary->has_value());
    // Fields in the weekly-range array order: open weekday, hour, minute, then close weekday,
    // hour, minute; the 60 is the close minute.
    auto window = weekly_window({1, 1, 0, 5, 13, 60}, now);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->has_value());
    // Sunday seen from Sunday's own time: a week on, always after now.
    auto sunday = next_weekly_boundary(7, 21, 0, utc(2025, 12, 14, 21, 0));
    // The && short-circuits, so has_value is only asked of a successful result.
    ASSERT_TRUE(sunday && sunday->has_value());
    // The first * unwraps the Expected and the second the optional.
    EXPECT_EQ(rfc3339_text(**sunday), "2025-12-21T21:00:00+00:00");
}

// next_start gives the next opening even while a window is open. On Tuesday inside Monday 01:00 to
// Friday 13:00, the window already open is skipped and the answer is the 22nd's 01:00. At 23:00,
// with 22:00 and 06:00 windows of 22 hours, the 22:00 window is open, so the answer is 06:00 next
// day. For daily it is simply the next firing.
TEST(TimerEvaluation, NextStartOfAnOpenWindow)
{
    struct Case {
        const char* schedule;
        Instant now;
        const char* start;
    };
    const Case cases[] = {
        {R"(["weekly-range",1,1,0,5,13,0])", utc(2025, 12, 16, 12, 0), "2025-12-22T01:00:00+00:00"},
        {R"(["weekly-range",1,1,0,5,13,0])", utc(2025, 12, 20, 12, 0), "2025-12-22T01:00:00+00:00"},
        {R"(["weekly-range",7,20,0,1,4,0])", utc(2025, 12, 15, 2, 0), "2025-12-21T20:00:00+00:00"},
        {R"(["daily-multi",[[22,0]],22])", utc(2025, 12, 15, 10, 0), "2025-12-15T22:00:00+00:00"},
        {R"(["daily-multi",[[22,0],[6,0]],22])", utc(2025, 12, 15, 23, 0), "2025-12-16T06:00:00+00:00"},
        {R"(["daily",21,0])", utc(2025, 12, 15, 10, 0), "2025-12-15T21:00:00+00:00"},
    };
    for (const auto& c : cases) {
        // The rows carry no name, so the schedule text labels a failure.
        SCOPED_TRACE(c.schedule);
        auto schedule = schedule_from(c.schedule);
        ASSERT_TRUE(schedule) << schedule.error();
        auto start = next_start(*schedule, c.now);
        ASSERT_TRUE(start) << app_error_text(start.error());
        EXPECT_EQ(rfc3339_text(*start), c.start);
    }
}

// Fractions are dropped when zero and otherwise padded to 3, 6 or 9 digits, whichever is shortest
// without loss: 120000000 gives ".120", 120300000 ".120300", 1 ".000000001". Years 0 to 9999 take
// four digits; later years take a "+" and earlier ones a "-" with at least four digits. The offset
// is always +00:00.
TEST(TimerInstant, Rfc3339Text)
{
    struct Case {
        Instant t;
        const char* text;
    };
    const Case cases[] = {
        {utc(2025, 12, 14, 21, 0), "2025-12-14T21:00:00+00:00"},
        {utc(2025, 1, 2, 3, 4, 5, 120000000), "2025-01-02T03:04:05.120+00:00"},
        {utc(2025, 1, 2, 3, 4, 5, 120300000), "2025-01-02T03:04:05.120300+00:00"},
        {utc(2025, 1, 2, 3, 4, 5, 120300001), "2025-01-02T03:04:05.120300001+00:00"},
        {utc(2025, 1, 2, 3, 4, 5, 1), "2025-01-02T03:04:05.000000001+00:00"},
        {utc(1969, 12, 31, 23, 59, 59, 500000000), "1969-12-31T23:59:59.500+00:00"},
        {utc(2024, 2, 29, 0, 0), "2024-02-29T00:00:00+00:00"},
        {utc(0, 1, 1, 0, 0), "0000-01-01T00:00:00+00:00"},
        {utc(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59+00:00"},
        {utc(10000, 1, 1, 0, 0), "+10000-01-01T00:00:00+00:00"},
        {utc(-1, 12, 31, 0, 0), "-0001-12-31T00:00:00+00:00"},
        {utc(kMaxYear, 12, 31, 23, 59, 59, 999999999), "+262142-12-31T23:59:59.999999999+00:00"},
        {utc(kMinYear, 1, 1, 0, 0), "-262143-01-01T00:00:00+00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rfc3339_text(c.t), c.text);
    // 2025 is not a leap year, and kMaxYear + 1 lies past the supported calendar; both give an
    // empty result rather than a normalized date.
    EXPECT_FALSE(make_instant(2025, 2, 29, 0, 0));
    EXPECT_FALSE(make_instant(kMaxYear + 1, 1, 1, 0, 0));
    // add_seconds reports crossing either end of the calendar, or an offset as large as INT64_MAX,
    // as an empty result instead of wrapping.
    EXPECT_FALSE(add_seconds(utc(kMaxYear, 12, 31, 23, 59, 59), 1));
    EXPECT_FALSE(add_seconds(utc(kMinYear, 1, 1, 0, 0), -1));
    EXPECT_FALSE(add_seconds(utc(2025, 1, 1, 0, 0), INT64_MAX));
}

// Each malformed input must be rejected with an exact reason. The cases cover the tag, missing and
// duplicate fields, integers that are negative, above u32 or wider than 64 bits, floats, strings,
// null, and arrays of the wrong length.
TEST(TimerReading, Reasons)
{
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case schedules[] = {
        {R"({"type":"Daily","hour":1,"minute":2})", "unknown variant `Daily`, expected one of `daily`, `weekly`, `weekly-multi`, `weekly-range`, `daily-multi`, `weekly-times`"},
        {R"({"hour":1,"minute":2})", "missing field `type`"},
        {R"([])", "missing field `type`"},
        {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
        {R"("daily")", "invalid type: string \"daily\", expected internally tagged enum TimerSchedule"},
        {R"(null)", "invalid type: null, expected internally tagged enum TimerSchedule"},
        {R"({"type":"daily","hour":1})", "missing field `minute`"},
        {R"({"type":"daily","hour":1,"hour":2,"minute":0})", "duplicate field `hour`"},
        {R"({"type":"daily","type":"daily","hour":1,"minute":0})", "duplicate field `type`"},
        {R"({"type":"daily","hour":-1,"minute":0})", "invalid value: integer `-1`, expected u32"},
        {R"({"type":"daily","hour":4294967296,"minute":0})", "invalid value: integer `4294967296`, expected u32"},
        // Integers too wide for 64 bits are out of range like any other.
        {R"({"type":"daily","hour":18446744073709551616,"minute":0})", "invalid value: integer `18446744073709551616`, expected u32"},
        {R"({"type":"daily","hour":-9223372036854775809,"minute":0})", "invalid value: integer `-9223372036854775809`, expected u32"},
        {R"(["daily",0,100000000000000000000000000000])", "invalid value: integer `100000000000000000000000000000`, expected u32"},
        {R"({"type":"daily-multi","times":[],"windowHours":18446744073709551617})", "invalid value: integer `18446744073709551617`, expected u32"},
        {R"({"type":"weekly-times","times":[[1,2,3],{"weekday":18446744073709551616,"hour":2,"minute":3}]})", "invalid value: integer `18446744073709551616`, expected u32"},
        {R"({"type":"daily","hour":1.8446744073709552e19,"minute":0})", "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
        {R"({"type":"daily","hour":18446744073709551616.0,"minute":0})", "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
        {R"({"type":"daily","hour":1.5,"minute":0})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"type":"daily","hour":"1","minute":0})", "invalid type: string \"1\", expected u32"},
        {R"({"type":"daily","hour":null,"minute":0})", "invalid type: unit value, expected u32"},
        {R"(["weekly-range",1,2,3])", "invalid length 3, expected struct variant TimerSchedule::WeeklyRange with 6 elements"},
        {R"(["daily",1,2,3])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["weekly-times"])", "invalid length 0, expected struct variant TimerSchedule::WeeklyTimes with 1 element"},
        {R"(["daily-multi",[]])", "invalid length 1, expected struct variant TimerSchedule::DailyMulti with 2 elements"},
        {R"({"type":"daily-multi","times":[[1]]})", "invalid length 1, expected struct TimeOfDay with 2 elements"},
        {R"({"type":"daily-multi","times":{}})", "invalid type: map, expected a sequence"},
        {R"({"type":"daily-multi","times":[5]})", "invalid type: integer `5`, expected struct TimeOfDay"},
        {R"({"type":"daily-multi","times":[],"windowHours":"2"})", "invalid type: string \"2\", expected u32"},
        {R"({"type":"weekly-times","times":[{"weekday":1,"hour":2}]})", "missing field `minute`"},
        {R"({"type":"weekly-times","times":[{"weekday":1,"hour":2,"minute":3,"minute":4}]})", "duplicate field `minute`"},
        {R"({"type":"weekly-multi","weekdays":[1,-2],"hour":1,"minute":0})", "invalid value: integer `-2`, expected u32"},
        // Keys are read in sorted order: `hour` fails before `minute`.
        {R"({"type":"daily","minute":"m","hour":"h"})", "invalid type: string \"h\", expected u32"},
    };
    for (const auto& c : schedules) {
        SCOPED_TRACE(c.text);
        auto s = schedule_from(c.text);
        ASSERT_FALSE(s);
        // The reason is compared as a whole string, so its wording, quoting and backticks are part
        // of what the reader must keep.
        EXPECT_EQ(s.error(), c.reason);
    }

    // A TimerDefinition array takes exactly five elements (id, label, shortLabel, icon, schedule),
    // and field names are case-sensitive: "Label" leaves label missing.
    const Case timers[] = {
        {R"(["a","A","a","i"])", "invalid length 4, expected struct TimerDefinition with 5 elements"},
        {R"(["a","A","a","i",["daily",1,2],1])", "invalid length 6, expected fewer elements in array"},
        {R"({"id":1,"label":"A","shortLabel":"a","icon":"i","schedule":["daily",1,2]})", "invalid type: integer `1`, expected a string"},
        {R"({"id":"a","label":"A","icon":"i","schedule":["daily",1,2]})", "missing field `shortLabel`"},
        {R"({"id":"a","label":"A","shortLabel":"a","icon":"i"})", "missing field `schedule`"},
        {R"(5)", "invalid type: integer `5`, expected struct TimerDefinition"},
        {R"({"id":"a","label":"A","shortLabel":"a","shortLabel":"b","icon":"i","schedule":["daily",1,2]})", "duplicate field `shortLabel`"},
        {R"({"id":"a","Label":"A","shortLabel":"a","icon":"i","schedule":["daily",1,2]})", "missing field `label`"},
    };
    for (const auto& c : timers) {
        SCOPED_TRACE(c.text);
        // A definition is read straight from the parsed root, since schedule_from only reads
        // schedules.
        auto doc = parse(c.text);
        auto t = read_timer_definition(JsonView::root(doc));
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(), c.reason);
    }
}

// Unknown keys such as "x", "extra" and "note" are ignored, keys may come in any order, and times
// may mix {hour, minute} objects with [hour, minute] arrays. A weekday as large as 4294967295 is
// read unchanged rather than rejected at reading.
TEST(TimerReading, AcceptedForms)
{
    auto doc = parse(R"(["d","Daily Reset","Daily","sun",{"type":"daily-multi","times":[{"minute":5,"hour":22,"x":1},[6,7]],"extra":[1]}])");
    auto t = read_timer_definition(JsonView::root(doc));
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->id, "d");
    EXPECT_EQ(t->label, "Daily Reset");
    EXPECT_EQ(t->short_label, "Daily");
    EXPECT_EQ(t->icon, "sun");
    // get_if yields null for any other variant, so the ASSERT keeps the dereferences below from
    // touching a wrong one.
    const auto* multi = std::get_if<TimerSchedule::DailyMulti>(&t->schedule.kind);
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->times.size(), 2u);
    EXPECT_EQ(multi->times[0].hour, 22u);
    EXPECT_EQ(multi->times[0].minute, 5u);
    EXPECT_EQ(multi->times[1].hour, 6u);
    // An absent windowHours leaves window_hours empty rather than zero.
    EXPECT_FALSE(multi->window_hours);

    auto range = schedule_from(R"({"closeMinute":6,"closeHour":5,"closeWeekday":4,"openMinute":3,"openHour":2,"openWeekday":4294967295,"type":"weekly-range","note":"x"})");
    ASSERT_TRUE(range) << range.error();
    // std::get throws std::bad_variant_access if the reader produced another variant.
    const auto& r = std::get<TimerSchedule::WeeklyRange>(range->kind);
    EXPECT_EQ(r.open_weekday, 4294967295u);
    EXPECT_EQ(r.open_hour, 2u);
    EXPECT_EQ(r.open_minute, 3u);
    EXPECT_EQ(r.close_weekday, 4u);
    EXPECT_EQ(r.close_hour, 5u);
    EXPECT_EQ(r.close_minute, 6u);

    // The array form of daily-multi is times then window hours, so 7 ends up in window_hours.
    auto window = schedule_from(R"(["daily-multi",[],7])");
    ASSERT_TRUE(window) << window.error();
    EXPECT_EQ(std::get<TimerSchedule::DailyMulti>(window->kind).window_hours, 7u);
}
