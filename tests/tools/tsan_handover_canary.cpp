// A hand-over race that ThreadSanitizer must report: a worker hands a buffer
// to the main loop and then writes it again, while the main loop's callback
// copies it inside GLib. Run under ThreadSanitizer, this program must be
// reported; if it is not, the suppressions hide races in our own code.
#include <cstring>
#include <thread>

#include <glib.h>

namespace {

GMainLoop* g_loop = nullptr;

gboolean copy_on_main(gpointer data)
{
    g_free(g_strdup(static_cast<const char*>(data)));
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
}

} // namespace

int main()
{
    g_loop = g_main_loop_new(nullptr, FALSE);
    char* buffer = static_cast<char*>(g_malloc(64));
    std::strcpy(buffer, "handed over");
    std::thread worker([buffer] {
        g_idle_add_full(G_PRIORITY_DEFAULT, copy_on_main, buffer, nullptr);
        // The fault: written after the hand-over.
        for (int i = 0; i < 8; ++i)
            buffer[i] = 'x';
    });
    g_main_loop_run(g_loop);
    worker.join();
    g_free(buffer);
    g_main_loop_unref(g_loop);
    return 0;
}
