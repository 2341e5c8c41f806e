#include "support/notification_bus.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesper::test {

namespace {

// `kName` and `kPath` are the bus name and object path the daemon serves; `kMockInterface` is the
// interface `received()` and `clear()` use.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
// dbusmock lives in Debian's Python, whatever python3 comes first in PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Makes a blocking call with a 10 s timeout and turns a failure into a `runtime_error` naming the
// method. A null `reply_type` skips reply type checking. The caller owns the returned reply and
// must unref it.
GVariant* call_sync(GDBusConnection* connection, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* parameters, const char* reply_type)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, name, path, interface, method, parameters,
                                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error(std::string(method) + " failed: " + message);
    }
    return reply;
}

} // namespace

NotificationBus::NotificationBus()
{
    // The shell gets `address_file` as `$0`. It writes `$0.tmp` and renames it, so the file
    // appears only with the whole address and the poll below never reads half of it.
    const auto address_file = m_dir.path() / "address";
    const auto output_file = m_dir.path() / "output";
    // Built before the fork: the child only makes async-signal-safe calls.
    const std::string script = std::string("printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec ")
        + kPython + " -m dbusmock --template notification_daemon";
    // Both child and parent call `setpgid`, so the group exists whichever runs first. That lets
    // the destructor signal dbus-run-session, the shell, python and the bus daemon together.
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::setpgid(0, 0);
        // The daemon's own record of calls and the bus's warnings.
        int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If the output file cannot be opened, the child keeps the parent's standard output and
        // error.
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(), address_file.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(m_pid, m_pid);

    // One 20 s deadline covers both waits, the address file and the name owner.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto wait_a_little = [&](const char* what) {
        int status = 0;
        // A child that already exited is reaped here; setting `m_pid` to -1 keeps the destructor
        // from signalling or waiting on a reaped pid.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error(std::string("the notification bus ended before ") + what
                                     + " (dbus-run-session and python3-dbusmock are needed): "
                                     + read_text(output_file));
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };

    while (!std::filesystem::exists(address_file))
        wait_a_little("the bus address");
    m_address = read_text(address_file);

    GError* error = nullptr;
    // As a message-bus connection it says Hello on connect, so it can make bus calls at once.
    m_connection = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!m_connection) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot connect to the private bus: " + message);
    }
    // Without this, the bus closing underneath would end the test process.
    g_dbus_connection_set_exit_on_close(m_connection, FALSE);

    // The daemon claims its name some time after python starts, so `NameHasOwner` is polled every
    // 20 ms.
    for (;;) {
        GVariant* reply = call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kName), "(b)");
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        if (owned)
            break;
        wait_a_little("the notification daemon");
    }
}

NotificationBus::~NotificationBus()
{
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    if (m_pid > 0) {
        ::kill(-m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::vector<ReceivedNotification> NotificationBus::received() const
{
    // dbusmock answers with one `(timestamp, arguments)` pair per recorded call.
    GVariant* reply = call_sync(m_connection, kName, kPath, kMockInterface, "GetMethodCalls",
                                g_variant_new("(s)", "Notify"), "(a(tav))");
    std::vector<ReceivedNotification> out;
    GVariant* calls = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(calls); ++i) {
        GVariant* call = g_variant_get_child_value(calls, i);
        GVariant* args = g_variant_get_child_value(call, 1);
        // Notify's arguments are app_name, replaces_id, app_icon, summary, body, …, so indices 0,
        // 3 and 4 fill `app_name`, `summary` and `body`. A non-string value gives "".
        auto text_at = [&](gsize index) {
            GVariant* boxed = g_variant_get_child_value(args, index);
            GVariant* value = g_variant_get_variant(boxed);
            std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
            g_variant_unref(value);
            g_variant_unref(boxed);
            return text;
        };
        out.push_back({text_at(0), text_at(3), text_at(4)});
        g_variant_unref(args);
        g_variant_unref(call);
    }
    g_variant_unref(calls);
    g_variant_unref(reply);
    return out;
}

void NotificationBus::clear() const
{
    // The reply carries nothing needed and is released at once.
    g_variant_unref(call_sync(m_connection, kName, kPath, kMockInterface, "ClearCalls", nullptr, nullptr));
}

} // namespace vesper::test
