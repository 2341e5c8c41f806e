// Timer definitions, schedules and the notification payload as the page
// sends them, and the evaluation of every schedule that reads, at instants
// across the calendar (its ends included).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "commands/timer.h"
#include "fuzz_support.h"
#include "core/json_doc.h"
#include "modules/timer/timer.h"

using namespace vesper;

namespace {

void evaluate(const TimerSchedule& schedule, Instant now)
{
    auto state = evaluate_schedule(schedule, now);
    if (state) {
        FUZZ_CHECK(in_calendar(state->boundary));
        FUZZ_CHECK(state->boundary > now);
        (void)rfc3339_text(state->boundary);
    }
    auto start = next_start(schedule, now);
    if (start)
        FUZZ_CHECK(start.value() > now);
}

void evaluate_all(const TimerSchedule& schedule, Instant fuzzed)
{
    const Instant instants[] = {
        *make_instant(2025, 12, 14, 21, 0),
        *make_instant(1970, 1, 1, 0, 0),
        *make_instant(kMinYear, 1, 1, 0, 0),
        *make_instant(kMaxYear, 12, 31, 23, 59, 59, 999'999'999),
        *make_instant(kMaxYear, 12, 25, 12, 0),
        fuzzed,
    };
    for (const auto& now : instants)
        if (in_calendar(now))
            evaluate(schedule, now);
}

} // namespace

// The first 12 bytes, when there are that many, give an instant; the rest is
// the JSON text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Instant fuzzed = *make_instant(2025, 6, 1, 12, 0);
    if (size >= 12) {
        std::int64_t seconds;
        std::uint32_t nanos;
        std::memcpy(&seconds, data, 8);
        std::memcpy(&nanos, data + 8, 4);
        fuzzed = {seconds, nanos % 1'000'000'000u};
        data += 12;
        size -= 12;
    }
    auto doc = parse_json_doc(fuzz::as_text(data, size), {.max_depth = 128});
    if (!doc)
        return 0;
    const auto root = JsonView::root(*doc);

    if (auto schedule = read_timer_schedule(root))
        evaluate_all(*schedule, fuzzed);
    if (auto timer = read_timer_definition(root))
        evaluate_all(timer->schedule, fuzzed);
    if (auto timers = read_timer_list(root))
        for (const auto& timer : *timers)
            evaluate_all(timer.schedule, fuzzed);
    if (auto payload = read_notification_update(root))
        for (const auto& timer : payload->timers)
            evaluate_all(timer.schedule, fuzzed);
    return 0;
}
