#pragma once
// The window shell: one GTK window holding a web view that shows the
// embedded page, the command bridge between the page and the dispatcher, and
// the shell's own services. This header is free of GTK and WebKit types.
#include <functional>
#include <memory>
#include <string>

#include "core/command.h"
#include "core/manifest.h"
#include "core/result.h"
#include "shell/invoke_key.h"

namespace vesper {
class AppContext;
}

namespace vesper::shell {

class Service;
class TestHarness;
class Application;

// Drops the application; its type is complete only inside the shell.
struct ApplicationDeleter {
    void operator()(Application* app) const;
};
using ApplicationPtr = std::unique_ptr<Application, ApplicationDeleter>;

using SetupHook = std::function<void(AppContext&)>;
// True when the call was taken; false leaves it to the shell, which answers
// "Command {} not found".
using CommandHandler = std::function<bool(AppContext&, CommandCall)>;

// Built once per launch; drawing the invoke key is its first step.
class AppBuilder {
public:
    AppBuilder();
    ~AppBuilder();
    AppBuilder(AppBuilder&&) noexcept;
    AppBuilder& operator=(AppBuilder&&) noexcept;

    // Services are initialised in the order they are added.
    AppBuilder& service(std::unique_ptr<Service> service);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& command_handler(CommandHandler handler);
    // For the in-window tests only.
    AppBuilder& test_harness(std::shared_ptr<TestHarness> harness);

    // Initialises GTK (ends the process when no display can be opened), the
    // shell's own objects and then each service; the first service that
    // fails stops the build with its error text.
    Expected<ApplicationPtr, std::string> build(Manifest manifest) &&;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Runs the event loop: creates the window of the manifest, calls the setup
// hook and serves the page until the window is closed. Returns the exit
// status.
int run_application(Application& app);
// The application's context, for what follows the loop's end.
AppContext& application_context(Application& app);

// Opens the default display for a process without a window (vesper-invoke).
bool open_display();

} // namespace vesper::shell
