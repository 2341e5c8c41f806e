#pragma once
// A service of the window shell: initialised once while the application is
// built, attached to the window, and answering its own "plugin:" commands.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "core/manifest.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "shell/permissions.h"

namespace vesper {
class AppContext;
}

namespace vesper::shell {

class MainWindow;

// What services see and fill in while the application is built.
struct ServiceSetup {
    const Manifest& manifest;
    const Paths& paths;
    std::unique_ptr<ClipboardService> clipboard;
    std::unique_ptr<NotificationService> notifications;
    // Scripts that the application's page receives after the bridge.
    std::vector<std::string> page_scripts;
};

// One call of a shell command, already checked against the permission set.
struct ShellCall {
    ShellCommandName command;
    JsonDoc args;
    std::shared_ptr<Responder> responder;
    AppContext& app;
    MainWindow& window;
    const PermissionSet& permissions;
};

class Service {
public:
    virtual ~Service() = default;
    // The service part of its commands' names ("opener" in "plugin:opener|open_url").
    virtual std::string_view name() const = 0;
    virtual Expected<void, std::string> initialize(ServiceSetup&) { return {}; }
    // Called once the window exists, before the page loads.
    virtual void attach(MainWindow&) {}
    // False when the service does not provide the command.
    virtual bool handle(ShellCall&) { return false; }
    // The window's page was replaced (reloaded, or its web process ended):
    // what the service holds for the old page ends with it.
    virtual void page_replaced() {}
};

// The services the program registers, and the shell's own window service.
std::unique_ptr<Service> make_log_service();
std::unique_ptr<Service> make_notification_service();
std::unique_ptr<Service> make_fs_service();
std::unique_ptr<Service> make_opener_service();
std::unique_ptr<Service> make_clipboard_service();
std::unique_ptr<Service> make_dialog_service();
std::unique_ptr<Service> make_window_service();

} // namespace vesper::shell
