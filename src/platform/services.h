#pragma once
// Desktop services the commands reach through the application context.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace vesper {

class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    // Blocks until the clipboard holds the text, or fails with a reason.
    virtual Expected<void, std::string> put_text(const std::string& text) = 0;
    // 8-bit RGBA pixels, rows top to bottom, width * height * 4 bytes.
    virtual Expected<void, std::string> put_image(int width, int height, std::vector<std::uint8_t> rgba) = 0;
};

class NotificationService {
public:
    virtual ~NotificationService() = default;
    // Hands a notification over to be shown; never waits for the outcome.
    virtual void show(const std::string& title, const std::string& body) = 0;
};

} // namespace vesper
