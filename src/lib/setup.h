#pragma once
// The setup hook: called once on the main thread as the event loop starts,
// after the window exists and before any command call is delivered.
#include "state/timer_state.h"

namespace vesper {

class AppContext;

// Registers the notification schedule (kept against the options' clock),
// starts its task, and clears away stale temporary files of killed saves
// off the main thread.
void setup_app(AppContext& app, const SchedulerOptions& schedule = {});

} // namespace vesper
