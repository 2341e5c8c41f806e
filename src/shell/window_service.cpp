// The shell's window commands: "plugin:window|...".
#include <functional>
#include <map>

#include "shell/service.h"
#include "shell/window.h"

namespace vesper::shell {

namespace {

using Handler = std::function<Reply(GtkWindow*, MainWindow&)>;

// Flips between maximized and normal, by the window's current state.
void toggle_maximize(GtkWindow* window)
{
    if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
    else
        gtk_window_maximize(window);
}

// Answers the window commands for the single MainWindow of the call, after checking that the
// optional label matches and the window still exists.
class WindowService final : public Service {
public:
    std::string_view name() const override { return "window"; }

    bool handle(ShellCall& call) override
    {
        // Built once on first use and shared by all calls; each handler gets the live GtkWindow
        // and the MainWindow that owns it.
        static const std::map<std::string, Handler, std::less<>> handlers{
            {"minimize", [](GtkWindow* w, MainWindow&) { gtk_window_iconify(w); return Reply::null(); }},
            {"toggle_maximize", [](GtkWindow* w, MainWindow&) { toggle_maximize(w); return Reply::null(); }},
            {"internal_toggle_maximize",
             [](GtkWindow* w, MainWindow&) {
                 // The double click of a drag region only acts on resizable windows.
                 if (gtk_window_get_resizable(w))
                     toggle_maximize(w);
                 // A fixed-size window still gets a null reply, so the page sees no error.
                 return Reply::null();
             }},
            {"is_maximized", [](GtkWindow* w, MainWindow&) { return Reply::boolean(gtk_window_is_maximized(w)); }},
            {"close",
             [](GtkWindow* w, MainWindow&) {
                 // Closed after the answer has left, from the main loop.
                 g_idle_add_full(
                     G_PRIORITY_DEFAULT_IDLE,
                     [](gpointer p) -> gboolean {
                         // The idle source holds a reference on the window, released by
                         // g_object_unref after this runs, so the pointer stays valid until then.
                         gtk_window_close(GTK_WINDOW(p));
                         return G_SOURCE_REMOVE;
                     },
                     g_object_ref(w), g_object_unref);
                 return Reply::null();
             }},
            {"start_dragging",
             [](GtkWindow*, MainWindow& window) {
                 // Fails when no primary press has been seen in the web view.
                 if (!window.move_on_drag())
                     return Reply::rejection("start_dragging failed: no pointer press to move the window from");
                 return Reply::null();
             }},
        };
        // A command with no handler here returns false, leaving the call unanswered by this
        // service.
        auto it = handlers.find(call.command.command);
        if (it == handlers.end())
            return false;
        // An optional label names the target window; there is one.
        if (auto label = JsonView::root(call.args).find("label")) {
            if (!label->is_string() || label->string() != call.window.label()) {
                call.responder->respond(Reply::rejection("window not found"));
                return true;
            }
        }
        // Null once the window has been destroyed, so no handler ever receives a dead window.
        GtkWindow* window = call.window.gtk_window();
        if (!window) {
            call.responder->respond(Reply::rejection("the window is closed"));
            return true;
        }
        call.responder->respond(it->second(window, call.window));
        return true;
    }
};

} // namespace

std::unique_ptr<Service> make_window_service() { return std::make_unique<WindowService>(); }

} // namespace vesper::shell
