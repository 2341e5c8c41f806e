#pragma once
// Services for a process without a display server or session bus.
#include <string>

#include "platform/services.h"

namespace vesper {

class UnavailableClipboard final : public ClipboardService {
public:
    explicit UnavailableClipboard(std::string reason) : m_reason(std::move(reason)) {}
    Expected<void, std::string> put_text(const std::string&) override { return unexpected(m_reason); }
    Expected<void, std::string> put_image(int, int, std::vector<std::uint8_t>) override { return unexpected(m_reason); }

private:
    std::string m_reason;
};

// Without a session bus a notification has nowhere to go; showing one is
// fire-and-forget, so it is dropped.
class NoNotifications final : public NotificationService {
public:
    void show(const std::string&, const std::string&) override {}
};

} // namespace vesper
