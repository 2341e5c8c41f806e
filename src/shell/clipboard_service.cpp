// The clipboard for the back end's commands; the page is granted none of
// its commands.
#include "shell/desktop_services.h"
#include "shell/service.h"

namespace vesper::shell {

namespace {

class ClipboardServicePlugin final : public Service {
public:
    std::string_view name() const override { return "clipboard-manager"; }

    Expected<void, std::string> initialize(ServiceSetup& setup) override
    {
        setup.clipboard = DesktopClipboard::create();
        return {};
    }
};

} // namespace

std::unique_ptr<Service> make_clipboard_service() { return std::make_unique<ClipboardServicePlugin>(); }

} // namespace vesper::shell
