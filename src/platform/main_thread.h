#pragma once
// Hands work to the thread that runs the GLib main loop.
#include <chrono>
#include <functional>

namespace vesper {

// Queues fn on the default GLib main context, never running it inline;
// safe from any thread.
void post_to_main(std::function<void()> fn);

// Runs work on a thread of its own while the calling thread, the main one,
// goes on serving the GLib main context (so work may wait for what it posts
// there), for at most `limit`. True once work has finished; false when it
// was left running.
bool serve_main_while(std::function<void()> work, std::chrono::milliseconds limit);

} // namespace vesper
