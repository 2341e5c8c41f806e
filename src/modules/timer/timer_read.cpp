// Timer records as the page sends them.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "modules/timer/record_reader.h"
#include "modules/timer/timer.h"

namespace vesper {

namespace {

using record::Field;
using record::Read;
using record::Source;

// On failure the reason is passed up and the slot keeps its old value.
template <class T>
Expected<void, std::string> store(T& slot, Read<T> value)
{
    if (!value)
        return unexpected(std::move(value).error());
    slot = std::move(value).value();
    return {};
}

// A record whose fields are all u32.
template <std::size_t N>
Expected<void, std::string> read_u32_fields(const JsonView& view, Source source, std::string_view expecting,
                                            const std::array<Field, N>& fields, std::array<std::uint32_t*, N> slots,
                                            std::size_t first = 0)
{
    // Field index i is written through slots[i]; first is passed on unchanged, and read_kind
    // passes 1 when element 0 of an array holds the tag.
    return record::read_fields(view, source, expecting, fields,
                               [&](std::size_t i, const JsonView& v) { return store(*slots[i], record::read_u32(v, source)); },
                               first);
}

// Returns the built value only when every field was read, otherwise the first reason given.
template <class T>
Read<T> finish(Expected<void, std::string> done, T value)
{
    if (!done)
        return unexpected(std::move(done).error());
    return value;
}

Read<TimeOfDay> read_time_of_day(const JsonView& view)
{
    static constexpr std::array<Field, 2> kFields{{{"hour"}, {"minute"}}};
    TimeOfDay t;
    // Both fields are read through the pointers into t, which is returned only if the read
    // succeeded.
    auto done = read_u32_fields(view, Source::Buffered, "struct TimeOfDay", kFields, {&t.hour, &t.minute});
    return finish(std::move(done), t);
}

Read<WeekdayTime> read_weekday_time(const JsonView& view)
{
    static constexpr std::array<Field, 3> kFields{{{"weekday"}, {"hour"}, {"minute"}}};
    WeekdayTime t;
    auto done = read_u32_fields(view, Source::Buffered, "struct WeekdayTime", kFields, {&t.weekday, &t.hour, &t.minute});
    return finish(std::move(done), t);
}

// A tag's position equals its alternative's index in TimerSchedule::kind, and read_kind's switch
// relies on that order.
constexpr std::array<std::string_view, 6> kTags{"daily",       "weekly",      "weekly-multi",
                                                "weekly-range", "daily-multi", "weekly-times"};

Read<std::size_t> read_tag(const JsonView& view)
{
    // A tag that is not a string fails before any comparison.
    if (!view.is_string())
        return unexpected(record::invalid_type(view, Source::Json, "variant identifier"));
    const std::string_view tag = view.string();
    for (std::size_t i = 0; i < kTags.size(); ++i)
        if (tag == kTags[i])
            return i;
    // The reason lists every tag in backticks separated by commas, as in `daily`, `weekly`, and so
    // on to `weekly-times`.
    std::string listed;
    for (auto t : kTags)
        listed += fmt::format("{}`{}`", listed.empty() ? "" : ", ", t);
    return unexpected(fmt::format("unknown variant `{}`, expected one of {}", tag, listed));
}

// The kind's fields, from the same object as the tag or from the array's
// elements after it.
Read<TimerSchedule> read_kind(std::size_t tag, const JsonView& view, std::size_t first)
{
    static constexpr auto src = Source::Buffered;
    TimerSchedule out;
    // Case numbers are kTags positions; out.kind is assigned even on failure, but finish returns
    // it only when done succeeded.
    switch (tag) {
    case 0: {
        static constexpr std::array<Field, 2> kFields{{{"hour"}, {"minute"}}};
        TimerSchedule::Daily s;
        auto done = read_u32_fields(view, src, "struct variant TimerSchedule::Daily", kFields, {&s.hour, &s.minute}, first);
        out.kind = s;
        return finish(std::move(done), out);
    }
    case 1: {
        static constexpr std::array<Field, 3> kFields{{{"weekday"}, {"hour"}, {"minute"}}};
        TimerSchedule::Weekly s;
        auto done = read_u32_fields(view, src, "struct variant TimerSchedule::Weekly", kFields,
                                    {&s.weekday, &s.hour, &s.minute}, first);
        out.kind = s;
        return finish(std::move(done), out);
    }
    case 2: {
        static constexpr std::array<Field, 3> kFields{{{"weekdays"}, {"hour"}, {"minute"}}};
        TimerSchedule::WeeklyMulti s;
        auto done = record::read_fields(
            view, src, "struct variant TimerSchedule::WeeklyMulti", kFields,
            [&](std::size_t i, const JsonView& v) -> Expected<void, std::string> {
                // Index 0 is weekdays, read as a list of u32; 1 is hour and 2 is minute.
                if (i == 0)
                    return store(s.weekdays, record::read_list<std::uint32_t>(
                                                 v, src, [](const JsonView& e) { return record::read_u32(e, src); }));
                return store(i == 1 ? s.hour : s.minute, record::read_u32(v, src));
            },
            first);
        out.kind = std::move(s);
        return finish(std::move(done), std::move(out));
    }
    case 3: {
        static constexpr std::array<Field, 6> kFields{{{"openWeekday"},
                                                       {"openHour"},
                                                       {"openMinute"},
                                                       {"closeWeekday"},
                                                       {"closeHour"},
                                                       {"closeMinute"}}};
        TimerSchedule::WeeklyRange s;
        auto done = read_u32_fields(view, src, "struct variant TimerSchedule::WeeklyRange", kFields,
                                    {&s.open_weekday, &s.open_hour, &s.open_minute, &s.close_weekday, &s.close_hour,
                                     &s.close_minute},
                                    first);
        out.kind = s;
        return finish(std::move(done), out);
    }
    case 4: {
        // windowHours is read with read_optional_u32, so window_hours can stay empty.
        static constexpr std::array<Field, 2> kFields{{{"times"}, {"windowHours", true}}};
        TimerSchedule::DailyMulti s;
        auto done = record::read_fields(
            view, src, "struct variant TimerSchedule::DailyMulti", kFields,
            [&](std::size_t i, const JsonView& v) -> Expected<void, std::string> {
                if (i == 0)
                    return store(s.times, record::read_list<TimeOfDay>(v, src, read_time_of_day));
                return store(s.window_hours, record::read_optional_u32(v, src));
            },
            first);
        out.kind = std::move(s);
        return finish(std::move(done), std::move(out));
    }
    // read_tag returns only positions 0 to 5, so the default is tag 5, "weekly-times".
    default: {
        static constexpr std::array<Field, 1> kFields{{{"times"}}};
        TimerSchedule::WeeklyTimes s;
        auto done = record::read_fields(
            view, src, "struct variant TimerSchedule::WeeklyTimes", kFields,
            [&](std::size_t, const JsonView& v) {
                return store(s.times, record::read_list<WeekdayTime>(v, src, read_weekday_time));
            },
            first);
        out.kind = std::move(s);
        return finish(std::move(done), std::move(out));
    }
    }
}

} // namespace

// Two forms are accepted: an object whose "type" member names the kind beside its fields, or an
// array whose first element is the tag.
Expected<TimerSchedule, std::string> read_timer_schedule(const JsonView& view)
{
    if (view.is_object()) {
        std::optional<JsonView> type;
        std::size_t times = 0;
        // Every member is scanned, so a second "type" is reported as a duplicate rather than one
        // being picked.
        for (const auto& member : view.members())
            if (member.key == "type") {
                type = member.value;
                ++times;
            }
        if (!type)
            return unexpected(std::string("missing field `type`"));
        if (times > 1)
            return unexpected(std::string("duplicate field `type`"));
        auto tag = read_tag(*type);
        if (!tag)
            return unexpected(std::move(tag).error());
        // The whole object, "type" included, is handed to read_kind starting at index 0.
        return read_kind(*tag, view, 0);
    }
    // In the array form, fields are positional and follow the tag, hence starting at index 1.
    if (view.is_array()) {
        // An empty array has no tag and is reported as a missing `type`, the same as an object
        // without one.
        if (view.empty())
            return unexpected(std::string("missing field `type`"));
        auto tag = read_tag(*view.element(0));
        if (!tag)
            return unexpected(std::move(tag).error());
        return read_kind(*tag, view, 1);
    }
    // Neither an object nor an array cannot carry a tag.
    return unexpected(record::invalid_type(view, Source::Json, "internally tagged enum TimerSchedule"));
}

Expected<TimerDefinition, std::string> read_timer_definition(const JsonView& view)
{
    // The lambda's index follows this order: four strings, then the schedule.
    static constexpr std::array<Field, 5> kFields{{{"id"}, {"label"}, {"shortLabel"}, {"icon"}, {"schedule"}}};
    TimerDefinition t;
    auto done = record::read_fields(view, Source::Json, "struct TimerDefinition", kFields,
                                    [&](std::size_t i, const JsonView& v) -> Expected<void, std::string> {
                                        switch (i) {
                                        case 0: return store(t.id, record::read_string(v, Source::Json));
                                        case 1: return store(t.label, record::read_string(v, Source::Json));
                                        case 2: return store(t.short_label, record::read_string(v, Source::Json));
                                        case 3: return store(t.icon, record::read_string(v, Source::Json));
                                        // The schedule accepts either form that
                                        // read_timer_schedule does, and its reason is passed up
                                        // unchanged.
                                        default: return store(t.schedule, read_timer_schedule(v));
                                        }
                                    });
    return finish(std::move(done), std::move(t));
}

Expected<std::vector<TimerDefinition>, std::string> read_timer_list(const JsonView& view)
{
    // Each element is read by read_timer_definition.
    return record::read_list<TimerDefinition>(view, Source::Json, read_timer_definition);
}

} // namespace vesper
