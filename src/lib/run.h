#pragma once
// The program's entry once the process has started: configures the window
// shell, builds the manifest and runs the event loop.
#include <memory>

namespace vesper {

namespace shell {
class TestHarness;
}

// Returns only by ending the process: 1 after the fatal message when the
// application cannot be built, otherwise the loop's end.
[[noreturn]] int run();

struct RunOptions {
    // Only the in-window test host sets one.
    std::shared_ptr<shell::TestHarness> test_harness;
};
[[noreturn]] int run(RunOptions options);

} // namespace vesper
