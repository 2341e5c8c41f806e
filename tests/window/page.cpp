/*
 * Helpers for the window tests, used in this order: a test builds PageOptions, may start a
 * RoutedSite and install a link recorder, then calls run_page and reads the returned PageRun.
 * run_page builds the host's environment and command line and runs it to its end. While the host
 * runs, an optional callback gets each complete "REPORT " line as it arrives. Afterwards the
 * stdout lines are sorted by their first word into the PageRun. RoutedSite serves a test's routes
 * on a loopback port from its own thread for as long as the object lives. LoopbackSite fills one
 * with pages that probe, from inside a frame, what the app's bridge and schemes let them reach.
 */
#include "window/page.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

namespace vesper::test {

std::string PageRun::describe() const
{
    // Stdout is kept whole, but stderr is cut to its first 4000 characters so a noisy host cannot
    // flood a failure message.
    return "exit " + std::to_string(process.exit_code) + "\n--- stdout\n" + process.out + "\n--- stderr\n"
           + process.err.substr(0, 4000);
}

namespace {

// run_page sets this to "1" unless the test lists it in `unset` or gives its own value in `env`.
constexpr const char* kNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";

// How many times longer than they name the scripts' waits last:
// VESPER_TEST_WAIT_SCALE, 3 when it is not set.
int wait_scale()
{
    const char* text = std::getenv("VESPER_TEST_WAIT_SCALE");
    // atoi gives 0 for text that is not a number, so "x", "0" and negative values all fall back to
    // 3; "5" gives 5.
    const int scale = text ? std::atoi(text) : 0;
    return scale >= 1 ? scale : 3;
}

} // namespace

// Blocks until the host exits or is killed at its timeout; the PageRun holds the raw process
// result even when no RESULT line came.
PageRun run_page(const std::filesystem::path& data_home, const std::string& name, const PageOptions& options)
{
    InvokeOptions invoke_options;
    // The web view's cache stays with the test's data, out of the user's own.
    if (!data_home.empty())
        invoke_options.env["XDG_CACHE_HOME"] = (data_home / ".test-cache").string();
    // These are applied after the cache default, so a test's own XDG_CACHE_HOME wins.
    for (const auto& [name, value] : options.env)
        invoke_options.env[name] = value;
    invoke_options.unset = options.unset;
    // Under a virtual display the engine's GL compositing is software GL,
    // which more than doubles the processor time of every page and draws
    // late on a busy machine: the pages are drawn without it, unless a test
    // asks for the engine's default by unsetting the variable.
    if (std::find(options.unset.begin(), options.unset.end(), kNoCompositing) == options.unset.end()
        && !options.env.contains(kNoCompositing))
        invoke_options.env[kNoCompositing] = "1";
    // This is set after the options, so XDG_DATA_HOME is always data_home, even an empty one.
    // install_url_recorder relies on this to get its applications folder found.
    invoke_options.env["XDG_DATA_HOME"] = data_home.string();
    // The scripts' waits name what a quiet machine needs; on a loaded one the
    // page is drawn and its timers run seconds late, so every wait, and the
    // script's own limit, lasts several times that (only a failing wait is
    // longer for it).
    const int scale = wait_scale();
    // The scale is passed down so the script stretches its own waits by the same factor that is
    // used here.
    invoke_options.env["VESPER_TEST_WAIT_SCALE"] = std::to_string(scale);
    // With the default 60 s and a scale of 3, the script gets 180 s and the host is killed after
    // 210 s. The extra 30 s lets it report and exit on its own.
    const int script_seconds = options.script_timeout_seconds * scale;
    invoke_options.env["VESPER_TEST_SCRIPT_TIMEOUT"] = std::to_string(script_seconds);
    invoke_options.timeout = std::chrono::seconds(script_seconds + 30);
    // Output arrives in pieces that can end mid-line, so the unfinished tail waits here for the
    // next piece; the lambda captures it by reference and only runs inside run_program.
    std::string pending;
    if (options.on_report)
        invoke_options.on_output = [&](std::string_view piece) {
            pending.append(piece);
            // With pieces "REPORT {\"a\"" and ":1}\nRES", the first has no newline and waits; the
            // second completes {"a":1} and leaves "RES" pending.
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                // 7 is the length of "REPORT ". Parsing without exceptions keeps bad text from
                // throwing inside the output callback.
                if (line.starts_with("REPORT "))
                    options.on_report(nlohmann::json::parse(line.substr(7), nullptr, false));
            }
        };
    PageRun run;
    // The options' args travel as one JSON text argument after the script's path.
    std::vector<std::string> argv{VESPER_WINDOW_HOST, std::string(VESPER_WINDOW_SCRIPTS) + "/" + name,
                                  options.args.dump()};
    // With a screen, the display runner goes in front of the host so it starts the host on a
    // display of that size, which it reads from VESPER_TEST_SCREEN.
    if (!options.screen.empty()) {
        argv.insert(argv.begin(), VESPER_RUN_IN_DISPLAY);
        invoke_options.env["VESPER_TEST_SCREEN"] = options.screen;
    }
    run.process = run_program(argv, invoke_options);
    std::istringstream lines(run.process.out);
    // Each line splits at its first space, and a line with no space has an empty rest. RESULT,
    // REPORT and ERROR/FAIL each overwrite, so the last such line wins.
    for (std::string line; std::getline(lines, line);) {
        auto space = line.find(' ');
        std::string kind = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "RESULT")
            run.result = nlohmann::json::parse(rest, nullptr, false);
        else if (kind == "REPORT")
            run.report = nlohmann::json::parse(rest, nullptr, false);
        else if (kind == "ERROR" || kind == "FAIL")
            run.error = line;
        else if (kind == "EVENT" && rest == "window-closed")
            run.window_closed = true;
    }
    return run;
}

namespace {

// Served to an outside frame, this checks whether the bridge object and message handler are
// visible. If the handler is there, it posts a settings change with a made-up key and a call with
// no key, keeping each reply or rejection message. It then tries the ?asset= address, the app's
// own index, and the parent's bridge, and posts the findings to the parent as JSON.
constexpr const char* kFramePage = R"html(<!doctype html><html><body><script>
const report = (o) => parent.postMessage(JSON.stringify(o), "*");
const load = (src) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve("loaded");
    img.onerror = () => resolve("refused");
    img.src = src;
});
(async () => {
    const asset = new URLSearchParams(location.search).get("asset");
    const out = { hasBridge: typeof window.__VESPER__ !== "undefined" };
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesper;
    out.hasHandler = !!h;
    if (h) {
        const args = JSON.stringify({ settings: { cache: { clear_cache: false, cache_size_limit_mb: 1, offline_save_face_codes: true }, general: { dense_mode: true } } });
        // The shell's reply is the message of the post's rejection.
        try { out.guessedKey = "answered " + await h.postMessage({ key: "0".repeat(20), cmd: "update_settings", args }); } catch (e) { out.guessedKey = e.message; }
        try { out.noKey = "answered " + await h.postMessage({ cmd: "get_settings", args: "{}" }); } catch (e) { out.noKey = e.message; }
    }
    try { const r = await fetch(asset); out.assetFetch = r.status + " " + (await r.text()); } catch (e) { out.assetFetch = "refused"; }
    try { const r = await fetch("app://localhost/index.html"); out.appFetch = String(r.status); } catch (e) { out.appFetch = "refused"; }
    try { out.parentBridge = typeof parent.__VESPER__; } catch (e) { out.parentBridge = "refused"; }
    report(out);
})();
</script></body></html>)html";

// Given the real key after "#", tries every way into the top window's bridge
// that a frame has, then reports to the parent.
constexpr const char* kBridgeAttackPage = R"html(<!doctype html><html><body><script>
const key = decodeURIComponent(location.hash.slice(1));
const dense = JSON.stringify({ settings: { cache: { clear_cache: false, cache_size_limit_mb: 1, offline_save_face_codes: true }, general: { dense_mode: true } } });
const attempt = async (call) => { try { return "answered " + await call(); } catch (e) { return e.message; } };
(async () => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const h = handlers && handlers.vesper;
    const out = { hasHandler: !!h };
    if (h) {
        out.withKey = await attempt(() => h.postMessage({ key, cmd: "update_settings", args: dense }));
        out.withKeyQuoted = await attempt(() => h.postMessage({ key, cmd: JSON.stringify("update_settings"), args: dense }));
    }
    // A port offered to the top window, and messages shaped like calls.
    const channel = new MessageChannel();
    out.heard = 0;
    channel.port1.onmessage = () => { out.heard += 1; };
    parent.postMessage("vesper-bridge-port", "*", [channel.port2]);
    for (const message of [{ id: 1, cmd: "update_settings", args: dense }, { key, cmd: "update_settings", args: dense },
                           { key, cmd: JSON.stringify("update_settings"), args: dense }])
        parent.postMessage(message, "*");
    try { out.parentBridge = typeof parent.__VESPER__; } catch (e) { out.parentBridge = "refused"; }
    // An event on the top window in the shape the bridge's halves exchange.
    try {
        parent.dispatchEvent(new CustomEvent("vesper-bridge-call", { detail: '1:"update_settings"\n' + dense, cancelable: true }));
        out.dispatch = "dispatched";
    } catch (e) {
        out.dispatch = "refused";
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
    parent.postMessage(JSON.stringify(out), "*");
})();
</script></body></html>)html";

} // namespace

// port stays 0 until the constructor binds; the thread runs the server's listen loop.
struct RoutedSite::Impl {
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

// Routes are registered before binding, so the first request already finds them.
RoutedSite::RoutedSite(const std::function<void(httplib::Server&)>& routes) : m_impl(std::make_unique<Impl>())
{
    routes(m_impl->server);
    // Binds only on the loopback address to a free port that the system picks, and keeps that port
    // for origin().
    m_impl->port = m_impl->server.bind_to_any_port("127.0.0.1");
    // The thread holds the Impl pointer, not `this`; the Impl stays at one heap address for the
    // object's whole life.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->server.listen_after_bind(); });
}

RoutedSite::~RoutedSite()
{
    // stop ends the listen loop, and only then can join return; joining first would wait forever.
    m_impl->server.stop();
    m_impl->thread.join();
}

// The origin has no trailing slash, so tests append paths such as "/opened" directly.
std::string RoutedSite::origin() const { return "http://127.0.0.1:" + std::to_string(m_impl->port); }

LoopbackSite::LoopbackSite()
    : RoutedSite([](httplib::Server& server) {
        server.Get("/frame.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kFramePage, "text/html");
        });
        server.Get("/bridge_attack.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kBridgeAttackPage, "text/html");
        });
        auto page = [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!doctype html><title>outside</title><p>outside page</p>", "text/html");
        };
        // /page.html answers POST as well as GET with the same page, so a form sent to it lands on
        // a plain page.
        server.Get("/page.html", page);
        server.Post("/page.html", page);
    })
{
}

// Lines are returned in output order with the prefix stripped: "EVENT web-process-terminated x"
// with that prefix gives "x".
std::vector<std::string> lines_after(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(prefix))
            found.push_back(line.substr(prefix.size()));
    return found;
}

std::string file_text(const std::filesystem::path& path)
{
    // A missing file leaves the stream unopened, and the copy below then yields "". Binary mode
    // keeps the bytes as written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void install_url_recorder(const std::filesystem::path& data_home, const std::filesystem::path& opened,
                          PageOptions& options)
{
    namespace fs = std::filesystem;
    const fs::path handler = data_home / "record-url";
    // The script appends its first argument and a newline to `opened`, giving one address a line.
    // The path is put inside single quotes in the script.
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    // Replaces the file's permissions with owner read, write and execute, so the desktop entry can
    // run it.
    fs::permissions(handler, fs::perms::owner_all);
    fs::create_directories(data_home / "applications");
    fs::create_directories(data_home / "config");
    // %u passes one address per launch; the entry claims http, https, mailto and tel.
    std::ofstream(data_home / "applications" / "vesper-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << handler.string() << " %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n";
    // mimeapps.list in the config folder makes the entry the default for those four schemes.
    std::ofstream(data_home / "config" / "mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/http=vesper-test-browser.desktop\nx-scheme-handler/https=vesper-test-browser.desktop\n"
        << "x-scheme-handler/mailto=vesper-test-browser.desktop\nx-scheme-handler/tel=vesper-test-browser.desktop\n";
    // XDG_CONFIG_HOME points at that config folder. The applications folder is found only because
    // run_page sets XDG_DATA_HOME to the same data_home.
    options.env["XDG_CONFIG_HOME"] = (data_home / "config").string();
}

// Only the variable's presence counts; any value, even an empty one, means yes.
bool have_window_manager() { return std::getenv("VESPER_TEST_WM") != nullptr; }

} // namespace vesper::test
