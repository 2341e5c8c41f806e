#pragma once
// The desktop's clipboard, as the commands reach it. Free of GTK types so
// that tools outside the shell can use it.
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

} // namespace vesper::shell
