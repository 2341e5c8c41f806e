#pragma once
// The program's entry once the process has started: configures the window
// shell, builds the manifest and runs the event loop.
#include <memory>

#include "state/timer_state.h"

namespace vesper {

namespace shell {
class TestHarness;
}

// Returns only by ending the process: 1 after the fatal message when the
// application cannot be built, otherwise the loop's end.
[[noreturn]] int run();

struct RunOptions {
    // Only the in-window test host sets these.
    std::shared_ptr<shell::TestHarness> test_harness;
    SchedulerOptions notification_schedule;
};
[[noreturn]] int run(RunOptions options);

} // namespace vesper
