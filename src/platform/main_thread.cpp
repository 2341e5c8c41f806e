#include "platform/main_thread.h"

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

} // namespace vesper
