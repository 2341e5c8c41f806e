#include "lib/setup.h"

#include <cstdio>
#include <cstdlib>

#include "platform/app_context.h"
#include "state/timer_state.h"

namespace vesper {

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
}

} // namespace vesper
