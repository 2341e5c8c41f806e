#pragma once
// The primary pointer through the X server's XTest extension: input that
// the window manager and every client take for the user's own.
#include <vector>

#include "shell/test_harness.h"

namespace vesper::test {

// Queues the steps for a thread of their own, which waits out each step's
// delay and sends it; false when the display or its XTest extension cannot
// be reached.
bool real_pointer(std::vector<shell::TestHarness::Options::PointerStep> steps);

} // namespace vesper::test
