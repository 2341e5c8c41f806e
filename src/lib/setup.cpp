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
    app.runtime().spawn(run_notification_scheduler(app, std::move(schedule), schedule_options));
}

} // namespace vesper
