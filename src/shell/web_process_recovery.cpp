// When the web process ends, the page is loaded again in a new one, at the
// route it showed, with a short notice; after repeated ends in a short time
// the window stops trying, says so in a dialog and closes with it (it has no
// title bar of its own to close it).
#include <deque>
#include <string>

#include <gtk/gtk.h>

#include "platform/log.h"
#include "shell/application.h"
#include "shell/gobject_ptr.h"
#include "shell/schemes.h"
#include "shell/window.h"

namespace vesper::shell {

namespace {

constexpr const char* kLogTarget = "vesper_lib::shell::web_process";
constexpr std::size_t kEndsBeforeGivingUp = 3;
constexpr gint64 kEndsWindowMicros = 30 * G_USEC_PER_SEC;

struct Recovery {
    MainWindow* window;
    Application* app;
    std::deque<gint64> ends;
};

constexpr const char* kReloadNotice = "The page stopped working and was loaded again.";

const char* reason_text(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "it exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "the program ended it";
    }
    return "unknown reason";
}

void show_failure_dialog(GtkWindow* window)
{
    GtkWidget* dialog = gtk_message_dialog_new(
        window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_ERROR,
        GTK_BUTTONS_NONE, "The page stopped working");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "Its web process ended %zu times within %d seconds. "
                                             "Close the program and start it again.",
                                             kEndsBeforeGivingUp, static_cast<int>(kEndsWindowMicros / G_USEC_PER_SEC));
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Close", GTK_RESPONSE_CLOSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    // Whatever ends the dialog closes the window, and with it the program.
    g_signal_connect_object(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer window) {
                                gtk_widget_destroy(GTK_WIDGET(dialog));
                                gtk_window_close(GTK_WINDOW(window));
                            }),
                            window, G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
}

void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto& recovery = *static_cast<Recovery*>(data);
    recovery.app->page_replaced();
    const gint64 now = g_get_monotonic_time();
    while (!recovery.ends.empty() && now - recovery.ends.front() > kEndsWindowMicros)
        recovery.ends.pop_front();
    recovery.ends.push_back(now);
    if (recovery.ends.size() >= kEndsBeforeGivingUp) {
        LOG_ERROR(kLogTarget, "The web process ended ({}), {} times within {} s; the page is not loaded again",
                  reason_text(reason), recovery.ends.size(), kEndsWindowMicros / G_USEC_PER_SEC);
        show_failure_dialog(recovery.window->gtk_window());
        return;
    }
    LOG_WARN(kLogTarget, "The web process ended ({}); loading the page again", reason_text(reason));
    recovery.window->show_notice(kReloadNotice);
    // The same route of the page (its fragment), never another address.
    const char* shown = webkit_web_view_get_uri(web_view);
    struct Reload {
        GObjectPtr<WebKitWebView> view;
        std::string uri;
    };
    auto* reload = new Reload{adopt(WEBKIT_WEB_VIEW(g_object_ref(web_view))), is_app_page(shown) ? shown : kAppPage};
    // A new web process is started from the main loop, after the signal.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* reload = static_cast<Reload*>(data);
            webkit_web_view_load_uri(reload->view.get(), reload->uri.c_str());
            return G_SOURCE_REMOVE;
        },
        reload, [](gpointer data) { delete static_cast<Reload*>(data); });
}

} // namespace

void install_web_process_recovery(MainWindow& window, Application& app)
{
    auto* recovery = new Recovery{&window, &app, {}};
    g_signal_connect_data(window.web_view(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                          recovery, [](gpointer p, GClosure*) { delete static_cast<Recovery*>(p); },
                          G_CONNECT_DEFAULT);
}

} // namespace vesper::shell
