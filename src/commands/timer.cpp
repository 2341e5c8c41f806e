/*
 * Serves two timer commands and holds the parsing and scheduling they share.
 * calculate_timer_states evaluates each given timer at a single UTC instant and reports its next
 * boundary and whether it is open. update_notification_settings first finds the registered
 * TimerSchedulerState, then parses the payload with read_notification_update.
 * apply_notification_update then rebuilds the scheduled notifications, under the state's lock,
 * from the enabled timers' next starts.
 */
#include "commands/timer.h"

#include <algorithm>
#include <array>

#include "core/args.h"
#include "modules/timer/record_reader.h"
#include "platform/app_context.h"
#include "state/timer_state.h"

namespace vesper {

namespace {

using record::Field;
using record::Source;

// Lets the typed record readers feed the read_fields callback. On success it moves the value into
// the slot; on failure it passes the error on and leaves the slot unchanged.
template <class T>
Expected<void, std::string> store(T& slot, Expected<T, std::string> value)
{
    if (!value)
        return unexpected(std::move(value).error());
    slot = std::move(value).value();
    return {};
}

asio::awaitable<Reply> calculate_timer_states(AppContext&, JsonDoc args)
{
    ArgReader reader("calculate_timer_states", args);
    auto timers = reader.read_as<std::vector<TimerDefinition>>("timers", read_timer_list);
    if (!timers)
        co_return reader.rejection();

    // One instant is used for every timer, so all statuses in a reply agree on "now".
    const Instant now = utc_now();
    auto statuses = nlohmann::ordered_json::array();
    for (const auto& timer : *timers) {
        auto state = evaluate_schedule(timer.schedule, now);
        // The first timer that fails to evaluate aborts the whole reply, and any statuses built so
        // far are discarded.
        if (!state)
            co_return Reply::error(state.error());
        // ordered_json keeps the keys in the order id, nextBoundary, isOpen, and nextBoundary is
        // sent as RFC 3339 text.
        statuses.push_back({{"id", timer.id}, {"nextBoundary", rfc3339_text(state->boundary)}, {"isOpen", state->is_open}});
    }
    co_return Reply::value(statuses);
}

asio::awaitable<Reply> update_notification_settings(AppContext& app, JsonDoc args)
{
    static constexpr const char* kName = "update_notification_settings";
    // The state is checked before the arguments, so a missing state rejects the call even when the
    // payload is valid.
    auto state = app.state().try_get<TimerSchedulerState>();
    if (!state)
        co_return Reply::rejection(invalid_args_text(
            "state", kName, "managed state vesper_lib::state::timer_state::TimerSchedulerState is not registered"));
    ArgReader reader(kName, args);
    auto payload = reader.read_as<NotificationUpdatePayload>("payload", read_notification_update);
    if (!payload)
        co_return reader.rejection();
    auto applied = co_await apply_notification_update(*state, *payload, state->clock());
    if (!applied)
        co_return Reply::error(applied.error());
    co_return Reply::null();
}

const CommandEntry kCommands[] = {
    {"calculate_timer_states", nullptr, calculate_timer_states},
    {"update_notification_settings", nullptr, update_notification_settings},
};

} // namespace

Expected<NotificationUpdatePayload, std::string> read_notification_update(const JsonView& view)
{
    // The field positions 0, 1 and 2 match the switch cases below, and the default case handles
    // enabled_ids. Reordering these fields needs the switch changed to match.
    static constexpr std::array<Field, 3> kFields{{{"global_enabled"}, {"timers"}, {"enabled_ids"}}};
    NotificationUpdatePayload p;
    auto done = record::read_fields(
        view, Source::Json, "struct NotificationUpdatePayload", kFields,
        [&](std::size_t i, const JsonView& v) -> Expected<void, std::string> {
            switch (i) {
            case 0: return store(p.global_enabled, record::read_bool(v, Source::Json));
            case 1: return store(p.timers, read_timer_list(v));
            default:
                return store(p.enabled_ids, record::read_list<std::string>(v, Source::Json, [](const JsonView& e) {
                                 return record::read_string(e, Source::Json);
                             }));
            }
        });
    if (!done)
        return unexpected(std::move(done).error());
    return p;
}

asio::awaitable<Result<void>> apply_notification_update(TimerSchedulerState& state,
                                                        const NotificationUpdatePayload& payload,
                                                        const UtcClock& clock)
{
    // The guard lives until the coroutine returns, so the flag and the entries are both set while
    // the lock is held.
    auto schedule = co_await state.lock();
    schedule->enabled = payload.global_enabled;
    const Instant now = clock();

    std::vector<ScheduledNotification> entries;
    for (const auto& timer : payload.timers) {
        // Only timers whose id appears in enabled_ids get a notification; the rest are skipped.
        if (std::find(payload.enabled_ids.begin(), payload.enabled_ids.end(), timer.id) == payload.enabled_ids.end())
            continue;
        // A timer whose window is open now is announced at its next start,
        // not at the close of the current window.
        auto boundary = next_start(timer.schedule, now);
        if (!boundary)
            co_return unexpected(std::move(boundary).error());
        entries.push_back({timer.id, timer.short_label, *boundary, false});
    }
    // The list is replaced as a whole, so timers left out of this payload lose their earlier
    // notifications.
    schedule->entries = std::move(entries);
    co_return Result<void>{};
}

std::span<const CommandEntry> timer_commands() { return kCommands; }

} // namespace vesper
