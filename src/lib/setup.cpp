#include "lib/setup.h"

#include <cstdio>
#include <cstdlib>

#include <asio/post.hpp>

#include "core/stale_temps.h"
#include "platform/app_context.h"
#include "state/timer_state.h"

namespace vesper {

namespace {

// The folders the stores write into through temporary files.
constexpr const char* kStoreFolders[] = {"", "saved_faces", "face_cache", "image_cache"};
// A temporary file this young may belong to a save of another instance.
constexpr std::chrono::minutes kStaleTempAge{5};

// Temporary files of saves that were killed: never listed or served, so
// nothing else would ever take them away.
void remove_stale_temps(const Paths& paths)
{
    auto dir = paths.app_local_data_dir();
    if (!dir)
        return;
    for (const char* folder : kStoreFolders)
        remove_stale_write_temps(*dir / folder, kStaleTempAge);
}

} // namespace

void setup_app(AppContext& app, const SchedulerOptions& schedule_options)
{
    app.state().manage(std::make_shared<TimerSchedulerState>(schedule_options.clock));
    auto schedule = app.state().try_get<TimerSchedulerState>();
    if (!schedule) {
        std::fputs("state() called before manage() for vesper_lib::state::timer_state::TimerSchedulerState\n", stderr);
        std::abort();
    }
    // A new page shows "Notify me" unticked, as at start-up: the schedule
    // is switched off with it, so that page and schedule agree.
    app.on_page_replaced([&app, schedule] {
        app.runtime().spawn([](std::shared_ptr<TimerSchedulerState> schedule) -> asio::awaitable<void> {
            auto locked = co_await schedule->lock();
            locked->enabled = false;
            locked->entries.clear();
        }(schedule));
    });
    app.runtime().spawn(run_notification_scheduler(app, std::move(schedule), schedule_options));
    asio::post(app.runtime().blocking_pool(), [paths = app.paths()] { remove_stale_temps(paths); });
}

} // namespace vesper
