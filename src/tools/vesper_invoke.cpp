// vesper-invoke [--hold-clipboard SECONDS] NAME 'JSON-ARGUMENTS': runs one
// command call through the real dispatcher without a window and prints
// "ok <json>" or "err <json>", the same answer the window gives the call.
// An argument text of "-" is read from standard input, for texts longer
// than a command line takes.
//
// The clipboard is the desktop's when a display can be opened, and the
// notifications go to the session bus when there is one. X11 clipboard
// content lives only while its owner serves it: with --hold-clipboard the
// tool keeps serving what the call put there, after printing the answer,
// until another program takes the clipboard or SECONDS have passed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/args.h"
#include "core/fileio.h"
#include "lib/dispatch.h"
#include "lib/setup.h"
#include "platform/app_context.h"
#include "platform/descriptor_limit.h"
#include "platform/desktop_notifications.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/unavailable_services.h"
#include "shell/desktop_services.h"
#include "shell/shell.h"

using namespace vesper;

namespace {

class PrintingResponder final : public Responder {
public:
    explicit PrintingResponder(GMainLoop* loop, int* status) : m_loop(loop), m_status(status) {}
    void respond(Reply reply) override
    {
        auto loop = m_loop;
        auto status = m_status;
        post_to_main([reply = std::move(reply), loop, status] {
            std::fprintf(stdout, "%s %s\n", reply.ok ? "ok" : "err", reply.json.c_str());
            std::fflush(stdout);
            *status = reply.ok ? 0 : 1;
            g_main_loop_quit(loop);
        });
    }

private:
    GMainLoop* m_loop;
    int* m_status;
};

std::string read_standard_input()
{
    std::string text;
    struct stat st;
    if (::fstat(0, &st) == 0 && S_ISREG(st.st_mode))
        text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(0, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// The session bus's notification service when a bus is named; never
// autolaunches one.
std::unique_ptr<NotificationService> notification_service()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        if (auto service = DesktopNotifications::connect_session())
            return std::move(service).value();
    return std::make_unique<NoNotifications>();
}

} // namespace

// Serves the clipboard until another owner takes it or the time is up.
void hold_clipboard(const shell::DesktopClipboard& clipboard, int seconds)
{
    bool expired = false;
    guint timer = g_timeout_add_seconds(
        static_cast<guint>(seconds),
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (clipboard.holds_content() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(timer);
}

int main(int argc, char** argv)
{
    raise_descriptor_limit();
    int hold_seconds = 0;
    int first = 1;
    if (argc >= 3 && std::string(argv[1]) == "--hold-clipboard") {
        char* end = nullptr;
        long seconds = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || seconds < 0 || seconds > 3600) {
            std::fprintf(stderr, "vesper-invoke: --hold-clipboard takes a number of seconds (0 to 3600)\n");
            return 2;
        }
        hold_seconds = static_cast<int>(seconds);
        first = 3;
    }
    if (argc - first < 1 || argc - first > 2) {
        std::fprintf(stderr, "usage: vesper-invoke [--hold-clipboard SECONDS] NAME ['JSON-ARGUMENTS' | -]\n");
        return 2;
    }
    std::string name = argv[first];
    std::string args_text = argc - first == 2 ? argv[first + 1] : "{}";
    if (args_text == "-")
        args_text = read_standard_input();

    auto paths = Paths::from_environment();
    log::Config log_config{.console = log::Console::Stderr};
    if (auto dir = paths.log_dir(); dir && create_dir_all(*dir))
        log_config.file = *dir / "Vesper.log";
    log::init(log_config);

    std::unique_ptr<ClipboardService> clipboard;
    shell::DesktopClipboard* desktop_clipboard = nullptr;
    // A window-less process serves the clipboard over X11: a Wayland
    // compositor only hands the clipboard to a focused surface.
    setenv("GDK_BACKEND", "x11", 0);
    if (shell::open_display()) {
        auto gtk_clipboard = shell::DesktopClipboard::create();
        desktop_clipboard = gtk_clipboard.get();
        clipboard = std::move(gtk_clipboard);
    } else {
        clipboard = std::make_unique<UnavailableClipboard>("no display server is available");
    }
    AppContext app(paths, ServiceSettings::from_environment(), std::move(clipboard), notification_service());
    // As in the window, the setup hook runs before the first call.
    setup_app(app);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int status = 1;
    // Read as the window reads a call, so both give the same answer.
    CommandCall call = read_command_call(name, args_text, std::make_shared<PrintingResponder>(loop, &status));
    if (!dispatch_command(app, std::move(call))) {
        std::fprintf(stdout, "err %s\n", to_json_text(nlohmann::json("Command " + name + " not found")).c_str());
        std::fflush(stdout);
        g_main_loop_unref(loop);
        return 1;
    }
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    if (desktop_clipboard && hold_seconds > 0)
        hold_clipboard(*desktop_clipboard, hold_seconds);
    return status;
}
