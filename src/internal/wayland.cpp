/*
 * Answers whether the compositor offers server-side decorations. It opens a short-lived
 * connection, listens to registry globals on a private queue and looks for the decoration manager
 * during one round trip. Failures are logged with the socket the client library tried or with the
 * display's error, and each failure answers false.
 */
#include "internal/wayland.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <wayland-client.h>

#include "core/app_error.h"
#include "core/text.h"
#include "platform/log.h"

namespace vesper {

namespace {

constexpr const char* kTarget = "vesper_lib::internal::wayland";
constexpr const char* kDecorationManager = "zxdg_decoration_manager_v1";

void on_registry_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t)
{
    // data is the probe's stack bool; it stays valid because the registry is destroyed before the
    // probe returns.
    if (std::strcmp(interface, kDecorationManager) == 0)
        *static_cast<bool*>(data) = true;
}

void on_registry_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {on_registry_global, on_registry_global_remove};

std::string display_error_text(wl_display* display)
{
    int err = wl_display_get_error(display);
    // A zero display error means the failure lies outside the protocol, so errno explains it.
    if (err == 0)
        err = errno;
    std::string text = err != 0 ? os_error_text(err) : std::string("the connection failed");
    // EPROTO means the compositor reported a protocol error, and its code, interface and object id
    // are appended.
    if (err == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
        text += fmt::format(" (protocol error {} on {}@{})", code, interface ? interface->name : "unknown", id);
    }
    return text;
}

// Where the client library looks for the compositor, for the warning.
std::string socket_description(const char* name)
{
    // Follows the client library's lookup order: an inherited WAYLAND_SOCKET descriptor first,
    // then an absolute display name, then the name under XDG_RUNTIME_DIR.
    if (const char* fd = std::getenv("WAYLAND_SOCKET"))
        return fmt::format("the socket WAYLAND_SOCKET={}", quote_text(fd));
    if (name[0] == '/')
        return quote_text(name);
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime_dir || runtime_dir[0] != '/')
        return fmt::format("{} (XDG_RUNTIME_DIR is not an absolute path)", quote_text(name));
    return quote_text(std::string(runtime_dir) + "/" + name);
}

} // namespace

bool probe_server_decorations()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // With no display name, or one that is not valid UTF-8, the probe answers false without
    // connecting or logging.
    if (!name || !is_valid_utf8(name))
        return false;

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        int err = errno;
        LOG_WARN(kTarget, "Failed to connect to Wayland compositor: cannot connect to {}: {}", socket_description(name),
                 err != 0 ? os_error_text(err) : std::string("no compositor"));
        return false;
    }

    wl_event_queue* queue = wl_display_create_queue(display);
    // Registry events reach the private queue through the wrapper, so the round trip dispatches
    // only them and nothing on the display's default queue.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    bool announced = false;
    wl_registry* registry = nullptr;
    int rc = -1;
    if (queue && wrapper) {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
        registry = wl_display_get_registry(wrapper);
        if (registry) {
            wl_registry_add_listener(registry, &kRegistryListener, &announced);
            rc = wl_display_roundtrip_queue(display, queue);
        }
    }
    if (rc < 0) {
        LOG_WARN(kTarget, "Wayland roundtrip failed: {}", display_error_text(display));
        // Globals seen before the failure are not counted.
        announced = false;
    }

    // Proxies are destroyed before their queue, and all of them before the disconnect.
    if (registry)
        wl_registry_destroy(registry);
    if (wrapper)
        wl_proxy_wrapper_destroy(wrapper);
    if (queue)
        wl_event_queue_destroy(queue);
    wl_display_disconnect(display);
    return announced;
}

} // namespace vesper
