#pragma once
// Hands work to the thread that runs the GLib main loop.
#include <functional>

namespace vesper {

// Queues fn on the default GLib main context, never running it inline;
// safe from any thread.
void post_to_main(std::function<void()> fn);

} // namespace vesper
