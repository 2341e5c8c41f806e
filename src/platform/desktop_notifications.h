#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus.
#include <memory>
#include <string>

#include "core/result.h"
#include "platform/services.h"

typedef struct _GDBusConnection GDBusConnection;

namespace vesper {

class DesktopNotifications final : public NotificationService {
public:
    // Connects to the session bus of DBUS_SESSION_BUS_ADDRESS (or the
    // desktop's default); fails with a reason when there is none.
    static Expected<std::unique_ptr<DesktopNotifications>, std::string> connect_session();
    // Uses an existing connection, taking a reference of its own.
    explicit DesktopNotifications(GDBusConnection* connection);
    ~DesktopNotifications() override;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Sends the Notify call without waiting for a reply; failures are dropped.
    void show(const std::string& title, const std::string& body) override;

private:
    GDBusConnection* m_connection;
};

} // namespace vesper
