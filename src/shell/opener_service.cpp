// The opener: "plugin:opener|open_url" within the manifest's address scope,
// and the page script that sends outside links to it.
#include <memory>

#include <gio/gio.h>

#include "shell/opener.h"
#include "shell/page_scripts.h"
#include "shell/service.h"

namespace vesper::shell {

// Launches with no cancellable and no launch context. The callback is moved onto the heap and
// passed as the user data, since a capturing std::function cannot pass through the C callback
// pointer.
void open_with_default_handler(const std::string& url, std::function<void(Expected<void, std::string>)> done)
{
    using Done = std::function<void(Expected<void, std::string>)>;
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes back the Done made by new below, so it is deleted after it runs, whether the
            // launch worked or failed.
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            g_autoptr(GError) error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error))
                (*done)({});
            else
                (*done)(unexpected(std::string(error ? error->message : "no handler for the address")));
        },
        new Done(std::move(done)));
}

namespace {

class OpenerService final : public Service {
public:
    std::string_view name() const override { return "opener"; }

    Expected<void, std::string> initialize(ServiceSetup& setup) override
    {
        // Adds the opener links script to the page scripts, which the page receives after the
        // bridge.
        setup.page_scripts.emplace_back(scripts::opener_links_script());
        return {};
    }

    bool handle(ShellCall& call) override
    {
        // False leaves a command of another name to the shell, as Service::handle expects.
        if (call.command.command != "open_url")
            return false;
        const auto args = JsonView::root(call.args);
        auto url = args.find("url");
        // A missing or non-string `url` is rejected. It still returns true, since the command was
        // this service's to answer.
        if (!url || !url->is_string()) {
            call.responder->respond(Reply::rejection("invalid args `url` for command `open_url`: expected a string"));
            return true;
        }
        const std::string text(url->string());
        if (!call.permissions.opener_allows(text) || !g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) {
            call.responder->respond(Reply::rejection("Not allowed to open url " + text));
            return true;
        }
        // An absent or null `with` is accepted. Any other value asks for a chosen program and is
        // refused.
        if (auto with = args.find("with"); with && !with->is_null()) {
            call.responder->respond(Reply::rejection("Not allowed to open url " + text + " with a chosen program"));
            return true;
        }
        // The shared responder and the text are copied into the callback, so both stay alive until
        // the asynchronous launch reports back.
        open_with_default_handler(text, [responder = call.responder, text](Expected<void, std::string> opened) {
            responder->respond(opened ? Reply::null()
                                      : Reply::rejection("Failed to open url " + text + ": " + opened.error()));
        });
        return true;
    }
};

} // namespace

std::unique_ptr<Service> make_opener_service() { return std::make_unique<OpenerService>(); }

} // namespace vesper::shell
