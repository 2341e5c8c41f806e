#include "platform/main_thread.h"

#include <atomic>
#include <memory>
#include <thread>

#include <glib.h>

// GLib is not built with ThreadSanitizer, so the hand-over through its
// queue is invisible to it; these tell it what the queue's lock orders.
#if defined(__SANITIZE_THREAD__)
#define VESPER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VESPER_TSAN 1
#endif
#endif

#ifdef VESPER_TSAN
#include <sanitizer/tsan_interface.h>
#define VESPER_HAND_OVER(p) __tsan_release(p)
#define VESPER_TAKE_OVER(p) __tsan_acquire(p)
#else
#define VESPER_HAND_OVER(p) ((void)(p))
#define VESPER_TAKE_OVER(p) ((void)(p))
#endif

namespace vesper {

void post_to_main(std::function<void()> fn)
{
    auto* boxed = new std::function<void()>(std::move(fn));
    VESPER_HAND_OVER(boxed);
    // Always queued, never run inline, so callers see one order everywhere.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            VESPER_TAKE_OVER(data);
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed,
        [](gpointer data) {
            VESPER_TAKE_OVER(data);
            delete static_cast<std::function<void()>*>(data);
        });
}

bool serve_main_while(std::function<void()> work, std::chrono::milliseconds limit)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([done, work = std::move(work)] {
        work();
        *done = true;
        g_main_context_wakeup(nullptr);
    });
    bool expired = false;
    const guint timer = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!*done && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(timer);
    if (!*done) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

} // namespace vesper
