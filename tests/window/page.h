#pragma once
// Runs a test script in the real window (vesper_window_host) and reads what
// it printed.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/invoke.h"

namespace httplib {
class Server;
}

namespace vesper::test {

struct PageRun {
    InvokeResult process;
    std::optional<nlohmann::json> result;  // the RESULT line
    std::optional<nlohmann::json> report;  // the last REPORT line
    std::string error;                     // ERROR or FAIL text
    bool window_closed = false;
    // The full output, for failure messages.
    std::string describe() const;
};

struct PageOptions {
    nlohmann::json args = nlohmann::json::object();
    std::map<std::string, std::string> env;
    // Variables removed from the host's environment.
    std::vector<std::string> unset;
    // When set ("WIDTHxHEIGHTxDEPTH"), the host runs on a display of its
    // own of that size, with its own window manager and session bus.
    std::string screen;
    // The host's own limit for the script, and the wait for the host.
    int script_timeout_seconds = 60;
    // Called on the running page's thread with each REPORT value as the
    // script sends it (probe "report"), while the window is still open.
    std::function<void(const nlohmann::json&)> on_report;
};

// Runs scripts/<name> with XDG_DATA_HOME set to data_home, and XDG_CACHE_HOME
// to its ".test-cache" unless the options set it; the page is drawn without
// the engine's compositing (WEBKIT_DISABLE_COMPOSITING_MODE=1) unless the
// options unset that.
PageRun run_page(const std::filesystem::path& data_home, const std::string& name, const PageOptions& options = {});

// A loopback HTTP site serving the routes a test gives it, on a port of its
// own, for as long as it lives.
class RoutedSite {
public:
    explicit RoutedSite(const std::function<void(httplib::Server&)>& routes);
    ~RoutedSite();
    std::string origin() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The site for outside pages: /frame.html reports from inside an iframe what
// it can reach; /page.html is a plain page.
class LoopbackSite : public RoutedSite {
public:
    LoopbackSite();
};

// The output lines that start with `prefix`, without it.
std::vector<std::string> lines_after(const std::string& out, const std::string& prefix);

// A default handler for http, https, mailto and tel (in `data_home`'s
// applications and a config folder beside them, set in `options`) that
// records each address it is given, one a line, in `opened`.
void install_url_recorder(const std::filesystem::path& data_home, const std::filesystem::path& opened,
                          PageOptions& options);

// The text of a file ("" when absent).
std::string file_text(const std::filesystem::path& path);

// True when a window manager runs on the test display (minimize, maximize).
bool have_window_manager();

} // namespace vesper::test
