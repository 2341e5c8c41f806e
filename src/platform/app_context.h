#pragma once
// What a command can reach of the application: paths, desktop services,
// managed state, the runtime and the service settings. The window shell and
// the headless test tool each build one.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/service_settings.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/services.h"
#include "platform/state_registry.h"

namespace vesper {

class AppContext {
public:
    AppContext(Paths paths, ServiceSettings services, std::unique_ptr<ClipboardService> clipboard,
               std::unique_ptr<NotificationService> notifications)
        : m_paths(std::move(paths))
        , m_services(std::move(services))
        , m_clipboard(std::move(clipboard))
        , m_notifications(std::move(notifications))
    {
    }

    const Paths& paths() const { return m_paths; }
    const ServiceSettings& services() const { return m_services; }
    ClipboardService& clipboard() { return *m_clipboard; }
    NotificationService& notifications() { return *m_notifications; }
    StateRegistry& state() { return m_state; }

    // Created on first use.
    Runtime& runtime()
    {
        std::call_once(m_runtime_once, [this] { m_runtime = std::make_unique<Runtime>(); });
        return *m_runtime;
    }

    // Called on the main thread whenever the window's page is replaced by a
    // new one (a reload, or a new web process), before the new page runs.
    void on_page_replaced(std::function<void()> hook) { m_page_hooks.push_back(std::move(hook)); }
    void page_replaced()
    {
        for (const auto& hook : m_page_hooks)
            hook();
    }

    // The runtime if it was started, else null. On the main thread.
    Runtime* started_runtime() { return m_runtime.get(); }
    // Drops the runtime, which must have been shut down: the tasks still
    // waiting are dropped with it, and what they hold is let go. No command
    // may run afterwards.
    void end_runtime() { m_runtime.reset(); }

    // For tests and benchmarks: a runtime of a chosen size, before first use.
    void set_runtime(std::unique_ptr<Runtime> runtime)
    {
        std::call_once(m_runtime_once, [&] { m_runtime = std::move(runtime); });
    }

private:
    Paths m_paths;
    ServiceSettings m_services;
    std::unique_ptr<ClipboardService> m_clipboard;
    std::unique_ptr<NotificationService> m_notifications;
    StateRegistry m_state;
    std::vector<std::function<void()>> m_page_hooks;
    std::once_flag m_runtime_once;
    std::unique_ptr<Runtime> m_runtime;
};

} // namespace vesper
