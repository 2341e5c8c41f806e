// The web engine's sandbox: on wherever it can start. WebKit ends the
// process when its sandbox fails to launch, so bubblewrap is first run here
// with the namespaces the engine asks for.
#include <string>

#include <gtk/gtk.h>

#include "platform/log.h"
#include "shell/application.h"

namespace vesper::shell {

namespace {

constexpr const char* kLogTarget = "vesper_lib::shell::sandbox";
// The engine's own fixed paths of its helpers.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Empty when the sandbox can start, else why not.
std::string sandbox_obstacle()
{
    if (g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"))
        return "it is disabled by WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";
    for (const char* helper : {kBubblewrap, kDbusProxy})
        if (!g_file_test(helper, G_FILE_TEST_IS_EXECUTABLE))
            return std::string(helper) + " is missing";
    const char* argv[] = {kBubblewrap,
                          "--unshare-uts", "--unshare-pid", "--unshare-net", "--unshare-ipc", "--unshare-user-try",
                          "--die-with-parent",
                          "--ro-bind", "/", "/",
                          "--proc", "/proc",
                          "--dev", "/dev",
                          "--", "/bin/true",
                          nullptr};
    g_autofree char* err = nullptr;
    gint status = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_CLOEXEC_PIPES), nullptr, nullptr,
                      nullptr, &err, &status, &error))
        return std::string("bubblewrap cannot run: ") + error->message;
    if (!g_spawn_check_wait_status(status, nullptr)) {
        std::string text = err ? g_strstrip(err) : "";
        return "bubblewrap cannot create its namespaces" + (text.empty() ? std::string() : ": " + text);
    }
    return {};
}

} // namespace

void enable_sandbox_where_possible(WebKitWebContext* context)
{
    const std::string obstacle = sandbox_obstacle();
    if (obstacle.empty()) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        return;
    }
    LOG_WARN(kLogTarget, "The web engine runs without its sandbox: {}", obstacle);
}

} // namespace vesper::shell
