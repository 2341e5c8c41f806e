#include "window/real_pointer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vesper::test {

namespace {

using Step = shell::TestHarness::Options::PointerStep;

// A connection of its own, used by its thread alone; it and the thread
// live as long as the process.
struct Pointer {
    Display* display = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<Step>> queue;

    void run()
    {
        for (;;) {
            std::vector<Step> steps;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return !queue.empty(); });
                steps = std::move(queue.front());
                queue.pop_front();
            }
            // Timed here rather than by the server, whose idea of the time
            // can lag while no input arrives.
            for (const Step& step : steps) {
                if (step.after_ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.after_ms));
                if (step.action == Step::Action::Move)
                    XTestFakeMotionEvent(display, -1, step.x, step.y, CurrentTime);
                else
                    XTestFakeButtonEvent(display, Button1, step.action == Step::Action::Press, CurrentTime);
                XSync(display, False);
            }
        }
    }
};

Pointer* start_pointer()
{
    Display* display = XOpenDisplay(nullptr);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        if (display)
            XCloseDisplay(display);
        return nullptr;
    }
    auto* pointer = new Pointer;
    pointer->display = display;
    std::thread([pointer] { pointer->run(); }).detach();
    return pointer;
}

} // namespace

bool real_pointer(std::vector<Step> steps)
{
    static Pointer* pointer = start_pointer();
    if (!pointer)
        return false;
    {
        std::lock_guard lock(pointer->mutex);
        pointer->queue.push_back(std::move(steps));
    }
    pointer->wake.notify_one();
    return true;
}

} // namespace vesper::test
