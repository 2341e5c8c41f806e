/*
 * Sends desktop notifications as fire-and-forget calls on the session D-Bus, over a connection
 * opened once by connect and held for the object's life.
 */
#include "shell/desktop_services.h"

#include <gio/gio.h>

#include "platform/paths.h"
#include "shell/gobject_ptr.h"

namespace vesper::shell {

namespace {

class DbusNotifications final : public DesktopNotifications {
public:
    explicit DbusNotifications(GDBusConnection* bus) : m_bus(bus) {}

    void show(const std::string& title, const std::string& body) override
    {
        // The empty builders become the action and hint arrays of Notify; the other arguments are
        // the product as application name, 0 to ask for a new notification, no icon, title, body
        // and -1 for the server's default timeout.
        GVariantBuilder actions, hints;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // Without a callback the call goes out flagged "no reply expected".
        g_dbus_connection_call(m_bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify",
                               g_variant_new("(susssasa{sv}i)", kProductName, 0u, "", title.c_str(), body.c_str(),
                                             &actions, &hints, -1),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    // Pushes out calls still queued on the connection, since show never waits for them.
    void flush() override { g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr); }

private:
    GObjectPtr<GDBusConnection> m_bus;
};

} // namespace

std::unique_ptr<DesktopNotifications> DesktopNotifications::connect(std::string& reason)
{
    g_autoptr(GError) error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        // A failure with no GError still gets a reason.
        reason = error ? error->message : "no session bus";
        return nullptr;
    }
    return std::make_unique<DbusNotifications>(bus);
}

} // namespace vesper::shell
