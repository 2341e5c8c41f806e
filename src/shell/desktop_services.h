#pragma once
// The desktop's clipboard and notification service, as the commands reach
// them. Free of GTK types so that tools outside the shell can use them.
#include <memory>
#include <string>

#include "platform/services.h"

namespace vesper::shell {

// GTK's clipboard. Callable from any thread: the work is done on the main
// loop, which must be running, and the caller waits for it.
class DesktopClipboard : public ClipboardService {
public:
    // GTK must be initialised.
    static std::unique_ptr<DesktopClipboard> create();
    // True while this process owns the clipboard's content (X11 content
    // lives only as long as its owner serves it).
    virtual bool holds_content() const = 0;
};

// Notifications over org.freedesktop.Notifications on the session bus;
// show() hands the message to the bus and never waits for an answer.
class DesktopNotifications : public NotificationService {
public:
    // Null with a reason when no session bus can be reached.
    static std::unique_ptr<DesktopNotifications> connect(std::string& reason);
    // Waits until queued notifications have left the process.
    virtual void flush() = 0;
};

} // namespace vesper::shell
