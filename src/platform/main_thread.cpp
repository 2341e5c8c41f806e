#include "platform/main_thread.h"

#include <glib.h>

namespace vesper {

void post_to_main(std::function<void()> fn)
{
    auto* boxed = new std::function<void()>(std::move(fn));
    // Always queued, never run inline, so callers see one order everywhere.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace vesper
