#pragma once
// The built application: the shell's objects, the services, the window and
// the routing of every command call of the page.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/app_context.h"
#include "shell/gobject_ptr.h"
#include "shell/invoke_key.h"
#include "shell/permissions.h"
#include "shell/service.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace vesper::shell {

class Bridge;

class Application {
public:
    struct Parts {
        Manifest manifest;
        InvokeKey key;
        Paths paths;
        std::vector<std::unique_ptr<Service>> services;
        std::vector<std::string> page_scripts;
        SetupHook setup;
        CommandHandler handler;
        std::shared_ptr<TestHarness> harness;
        std::unique_ptr<AppContext> context;
    };
    explicit Application(Parts parts);
    ~Application();

    int run();

    // Routes one accepted call of the page: shell commands to their service,
    // every other name to the command handler. An unknown name is not found
    // whatever its arguments; a known one with a refusal gets the refusal.
    void route(CommandCall call);

    const InvokeKey& key() const { return m_parts.key; }
    const Manifest& manifest() const { return m_parts.manifest; }
    AppContext& context() { return *m_parts.context; }
    MainWindow* window() { return m_window.get(); }

    // The page shown in the window was replaced: the bridge, the services
    // and the program let go of what they kept for the old one.
    void page_replaced();

private:
    void create_window();
    Service* find_service(std::string_view name);

    Parts m_parts;
    PermissionSet m_permissions;
    GObjectPtr<WebKitWebContext> m_web_context;
    GObjectPtr<WebKitUserContentManager> m_content;
    std::unique_ptr<Bridge> m_bridge;
    std::unique_ptr<MainWindow> m_window;
};

// Whether a web view address is the application's own page (any fragment).
bool is_app_page(const char* uri);

// The web engine's sandbox, on wherever bubblewrap can start it (one
// warning record where it cannot). Before the first web process starts.
void enable_sandbox_where_possible(WebKitWebContext* context);
// Every download the web engine starts is cancelled, with a record.
void refuse_downloads(WebKitWebContext* context);
// A web process that ends is replaced and the page loaded again at the
// route it showed, with a notice; after repeated ends an error dialog closes
// the window.
void install_web_process_recovery(MainWindow& window, Application& app);
// The web engine's own data under the application-local-data folder
// ("webkit"), its cache in the program's cache folder; ephemeral when
// either folder is unknown.
GObjectPtr<WebKitWebsiteDataManager> new_website_data_manager(const Paths& paths);
// The web context with that data manager, whose web processes end at a
// memory limit (in MiB; the program's own unless a test sets one).
GObjectPtr<WebKitWebContext> new_web_context(WebKitWebsiteDataManager* data,
                                             std::optional<unsigned> memory_limit_mb);
// A web process that stays unresponsive for a few seconds is ended.
void end_unresponsive_web_processes(WebKitWebView* web_view);
// Print requests of the page and its frames are refused.
void refuse_printing(WebKitWebView* web_view);

// The navigation rules of the window (decide-policy and a commit backstop).
void install_navigation_policy(WebKitWebView* web_view, Application& app);
// In-window tests only: lets the main frame leave the app scheme, to show
// that the bridge refuses pages it should never have reached.
void suspend_navigation_policy(WebKitWebView* web_view);

} // namespace vesper::shell
