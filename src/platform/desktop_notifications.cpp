#include "platform/desktop_notifications.h"

#include <gio/gio.h>

#include "core/text.h"

namespace vesper {

namespace {

constexpr const char* kAppName = "Zephra Toolkit";

// D-Bus strings are UTF-8 without NUL: a NUL would cut the text short.
std::string bus_text(std::string_view text)
{
    std::string out;
    for (char c : lossy_utf8(text)) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

} // namespace

Expected<std::unique_ptr<DesktopNotifications>, std::string> DesktopNotifications::connect_session()
{
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        std::string reason = error ? error->message : "no session bus";
        g_clear_error(&error);
        return unexpected(std::move(reason));
    }
    // A bus that goes away only silences notifications; it does not end the process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    auto service = std::make_unique<DesktopNotifications>(connection);
    g_object_unref(connection);
    return service;
}

DesktopNotifications::DesktopNotifications(GDBusConnection* connection)
    : m_connection(G_DBUS_CONNECTION(g_object_ref(connection)))
{
}

DesktopNotifications::~DesktopNotifications() { g_object_unref(m_connection); }

void DesktopNotifications::show(const std::string& title, const std::string& body)
{
    const auto summary = bus_text(title);
    const auto text = bus_text(body);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", kAppName, 0u, "", summary.c_str(), text.c_str(), &actions,
                                         &hints, -1);
    // Without a callback the call is sent with NO_REPLY_EXPECTED: nothing waits.
    g_dbus_connection_call(m_connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
}

} // namespace vesper
