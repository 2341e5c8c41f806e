// Desktop notifications through the session bus; without one they are
// dropped, since showing a notification never waits for its outcome.
#include "platform/desktop_notifications.h"
#include "platform/log.h"
#include "platform/unavailable_services.h"
#include "shell/service.h"

namespace vesper::shell {

namespace {

class NotificationServicePlugin final : public Service {
public:
    std::string_view name() const override { return "notification"; }

    Expected<void, std::string> initialize(ServiceSetup& setup) override
    {
        if (auto notifications = DesktopNotifications::connect_session()) {
            setup.notifications = std::move(*notifications);
        } else {
            LOG_WARN("vesper_lib::shell::notification", "Desktop notifications are unavailable: {}",
                     notifications.error());
            setup.notifications = std::make_unique<NoNotifications>();
        }
        return {};
    }
};

} // namespace

std::unique_ptr<Service> make_notification_service() { return std::make_unique<NotificationServicePlugin>(); }

} // namespace vesper::shell
