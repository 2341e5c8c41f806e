// vesper-invoke NAME 'JSON-ARGUMENTS': runs one command call through the real
// dispatcher without a window and prints "ok <json>" or "err <json>".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <glib.h>

#include "lib/dispatch.h"
#include "lib/fileio.h"
#include "lib/setup.h"
#include "platform/app_context.h"
#include "platform/desktop_notifications.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/unavailable_services.h"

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

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vesper-invoke NAME ['JSON-ARGUMENTS']\n");
        return 2;
    }
    std::string name = argv[1];
    std::string args_text = argc == 3 ? argv[2] : "{}";

    auto paths = Paths::from_environment();
    log::Config log_config{.console = log::Console::Stderr};
    if (auto dir = paths.log_dir(); dir && create_dir_all(*dir))
        log_config.file = *dir / "Vesper.log";
    log::init(log_config);

    auto args = parse_json_doc(args_text);
    if (!args) {
        std::fprintf(stderr, "vesper-invoke: the arguments are not JSON: %s\n", args.error().c_str());
        return 2;
    }

    AppContext app(paths, ServiceSettings::from_environment(),
                   std::make_unique<UnavailableClipboard>("no display server is available"),
                   notification_service());
    // As in the window, the setup hook runs before the first call.
    setup_app(app);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int status = 1;
    CommandCall call{name, std::move(*args), std::make_shared<PrintingResponder>(loop, &status)};
    if (!dispatch_command(app, std::move(call))) {
        std::fprintf(stdout, "err %s\n", to_json_text(nlohmann::json("Command " + name + " not found")).c_str());
        std::fflush(stdout);
        g_main_loop_unref(loop);
        return 1;
    }
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return status;
}
