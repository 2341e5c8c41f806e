// What a web process may take: memory up to a limit, and a few seconds of
// not answering. A frame shares the page's web process, so a frame that
// allocates without end or never yields would otherwise take the machine's
// memory or freeze the window for good (its only close button is in the
// page). Ending the process hands the page to the recovery, which loads it
// again and counts the end.
#include "platform/log.h"
#include "shell/application.h"

namespace vesper::shell {

namespace {

constexpr const char* kLogTarget = "vesper_lib::shell::web_process";
// The app's own page with every page kept stays far below this.
constexpr unsigned kMemoryLimitMb = 1536;
// The engine's monitor reads each web process's memory this often; the
// process is killed once it passes the limit.
constexpr double kMemoryPollSeconds = 1.0;
constexpr double kKillThreshold = 1.0;
// The engine reports a web process unresponsive after about 3 s without an
// answer; it is ended when it stays so for this long.
constexpr guint kUnresponsiveSeconds = 5;

struct Watch {
    guint timeout = 0;
};

gboolean end_web_process(gpointer data)
{
    auto* view = WEBKIT_WEB_VIEW(data);
    auto* watch = static_cast<Watch*>(g_object_get_data(G_OBJECT(view), "vesper-responsiveness"));
    watch->timeout = 0;
    LOG_WARN(kLogTarget, "The web process has not answered for {} s; ending it", kUnresponsiveSeconds);
    webkit_web_view_terminate_web_process(view);
    return G_SOURCE_REMOVE;
}

void on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer data)
{
    auto& watch = *static_cast<Watch*>(data);
    const bool responsive = webkit_web_view_get_is_web_process_responsive(view);
    if (responsive && watch.timeout) {
        g_source_remove(watch.timeout);
        watch.timeout = 0;
    } else if (!responsive && !watch.timeout) {
        watch.timeout = g_timeout_add_seconds(kUnresponsiveSeconds, end_web_process, view);
    }
}

} // namespace

GObjectPtr<WebKitWebContext> new_web_context(WebKitWebsiteDataManager* data, std::optional<unsigned> memory_limit_mb)
{
    g_autoptr(WebKitMemoryPressureSettings) memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, memory_limit_mb.value_or(kMemoryLimitMb));
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    webkit_memory_pressure_settings_set_kill_threshold(memory, kKillThreshold);
    return adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                 "memory-pressure-settings", memory, nullptr)));
}

void end_unresponsive_web_processes(WebKitWebView* web_view)
{
    auto* watch = new Watch;
    g_object_set_data_full(G_OBJECT(web_view), "vesper-responsiveness", watch, [](gpointer p) {
        auto* watch = static_cast<Watch*>(p);
        if (watch->timeout)
            g_source_remove(watch->timeout);
        delete watch;
    });
    g_signal_connect(web_view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness), watch);
}

} // namespace vesper::shell
