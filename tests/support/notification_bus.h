#pragma once
// A private session bus with a notification daemon stand-in on it
// (python3-dbusmock's notification_daemon template under dbus-run-session).
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/invoke.h"

typedef struct _GDBusConnection GDBusConnection;

namespace vesper::test {

struct ReceivedNotification {
    std::string app_name;
    std::string summary;
    std::string body;
};

class NotificationBus {
public:
    // Starts the bus and the daemon and waits until the daemon owns its name;
    // throws std::runtime_error when that fails.
    NotificationBus();
    ~NotificationBus();
    NotificationBus(const NotificationBus&) = delete;
    NotificationBus& operator=(const NotificationBus&) = delete;

    const std::string& address() const { return m_address; }
    // A client connection to the bus. Calls sent on it reach the daemon in
    // order, so received() made afterwards sees every earlier Notify.
    GDBusConnection* connection() const { return m_connection; }

    // Every Notify call the daemon got since the start or the last clear().
    std::vector<ReceivedNotification> received() const;
    void clear() const;

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    std::string m_address;
    GDBusConnection* m_connection = nullptr;
};

} // namespace vesper::test
