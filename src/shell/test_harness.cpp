/*
 * Runs an automated test inside the shell. It attaches to the app's main window, waits for the app
 * page to finish its first load, then runs a test script in that page behind a prelude of helpers,
 * and prints a RESULT, ERROR or FAIL line on stdout before ending the main loop. The script
 * reaches native code through the "vesperTest" message handler: on_probe and run_probe report
 * window state, inject input, answer dialogs, list or kill web processes, measure main-loop stalls
 * and start the test clock. All callbacks share one TestHarness::State. A web process end bumps
 * its restart count so the script runs again after the reload, and a "visit" probe turns the run
 * into a series of page visits whose outcomes become the RESULT.
 */
#include "shell/test_harness.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <brotli/encode.h>

#include "core/text.h"
#include "platform/app_context.h"
#include "platform/runtime.h"
#include "shell/application.h"
#include "shell/bridge.h"
#include "shell/window.h"

namespace vesper::shell {

namespace {

// Prepended to the test script by run_test_script; testArgsText and testWaitScale are arguments
// bound to that call. probe treats a fulfilled message as a failure and parses the rejection's
// message, because on_probe answers through the reply's error. harnessSetTimeout is captured
// before trackRegistrations replaces window.setTimeout, so the harness's own sleeps and polls are
// never counted as the page's pending timers. waitFor polls every 50 ms until a deadline scaled by
// testWaitScale. askFrame posts again every 300 ms until a matching answer arrives.
constexpr const char* kPrelude = R"js(
const testArgs = JSON.parse(testArgsText);
const invoke = window.__VESPER__ ? window.__VESPER__.invoke : undefined;
// The harness answers through the rejection's message, as the bridge does.
const probe = (op, extra = {}) =>
    window.webkit.messageHandlers.vesperTest.postMessage(JSON.stringify(Object.assign({ op }, extra))).then(
        () => { throw new Error("the harness gave no answer"); }, (e) => JSON.parse(e.message));
const harnessSetTimeout = window.setTimeout;
const sleep = (ms) => new Promise((resolve) => harnessSetTimeout(resolve, ms));
// Where the page stood, for the message of a wait that timed out.
const pageState = () =>
    `${Math.round(performance.now())} ms in, at ${location.hash || "#"}, ${document.visibilityState}, pages ` +
    [...document.querySelectorAll("[data-page]")].map((p) => p.dataset.page + (p.style.display === "none" ? "" : " (shown)")).join(", ");
async function waitFor(check, timeoutMs = 30000) {
    const end = Date.now() + timeoutMs * testWaitScale;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > end) throw new Error("timed out waiting for " + check + " (" + pageState() + ")");
        await sleep(50);
    }
}
// From the call on, counts the page's event listeners still registered on
// targets that are still alive (one garbage collection after a target goes,
// its listeners no longer count; those added for one event are not
// counted) and its timers still pending: {listeners, timers}.
function trackRegistrations() {
    const live = { listeners: 0 };
    const registered = new WeakMap();
    const collected = new FinalizationRegistry((count) => { live.listeners -= count.n; });
    const key = (type, options) => type + (options === true || options?.capture ? ":c" : "");
    const add = EventTarget.prototype.addEventListener;
    const remove = EventTarget.prototype.removeEventListener;
    EventTarget.prototype.addEventListener = function (type, listener, options) {
        if (listener && !options?.once) {
            let entry = registered.get(this);
            if (!entry) {
                entry = { keys: new Map(), count: { n: 0 } };
                registered.set(this, entry);
                collected.register(this, entry.count);
            }
            const k = key(type, options);
            if (!entry.keys.has(k)) entry.keys.set(k, new Set());
            if (!entry.keys.get(k).has(listener)) {
                entry.keys.get(k).add(listener);
                ++entry.count.n;
                ++live.listeners;
            }
        }
        return add.call(this, type, listener, options);
    };
    EventTarget.prototype.removeEventListener = function (type, listener, options) {
        const entry = registered.get(this);
        if (entry?.keys.get(key(type, options))?.delete(listener)) {
            --entry.count.n;
            --live.listeners;
        }
        return remove.call(this, type, listener, options);
    };
    const pending = new Set();
    const { clearTimeout: clear, setInterval: every, clearInterval: stop } = window;
    window.setTimeout = (fn, ms, ...rest) => {
        const id = harnessSetTimeout(() => {
            pending.delete(id);
            if (typeof fn === "function") fn(...rest);
        }, ms);
        pending.add(id);
        return id;
    };
    window.clearTimeout = (id) => { pending.delete(id); clear(id); };
    window.setInterval = (fn, ms, ...rest) => {
        const id = every(fn, ms, ...rest);
        pending.add(id);
        return id;
    };
    window.clearInterval = (id) => { pending.delete(id); stop(id); };
    Object.defineProperty(live, "timers", { get: () => pending.size, enumerable: true });
    return live;
}
// Posts `message` into a frame until the frame's document answers it (with
// JSON text); answers what it parsed.
const askFrame = (frame, message, timeoutMs = 15000) =>
    waitFor(
        () =>
            new Promise((resolve) => {
                const on = (e) => {
                    if (e.source !== frame.contentWindow) return;
                    removeEventListener("message", on);
                    resolve(JSON.parse(e.data));
                };
                addEventListener("message", on);
                frame.contentWindow.postMessage(message, "*");
                setTimeout(() => {
                    removeEventListener("message", on);
                    resolve(null);
                }, 300);
            }),
        timeoutMs,
    );
// Keeps the window open until the test puts a file at `path` (under the
// image cache, so the asset scheme serves it).
const waitForCachedFile = (path, timeoutMs) => waitFor(() => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(true);
    img.onerror = () => resolve(false);
    img.src = window.__VESPER__.convertFileSrc(path) + "?" + Date.now();
}), timeoutMs);
)js";

// Processor time of the calling thread, in microseconds.
gint64 thread_cpu_us()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds are folded into microseconds: tv_sec 2 and tv_nsec 500000 give
    // 2000500.
    return gint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A probe's JSON answer, as the message of the reply's error: the engine
// carries it as text, with no script value made in this process.
void answer_probe(WebKitScriptMessageReply* reply, const std::string& json)
{
    // The prelude's probe only parses a rejection, so every answer, success or not, is sent as an
    // error message.
    webkit_script_message_reply_return_error_message(reply, json.c_str());
}

void print_line(const std::string& kind, const std::string& text)
{
    std::fprintf(stdout, "%s %s\n", kind.c_str(), text.c_str());
    // The flush makes each line reach a reader at once even through a pipe, and before fail's
    // _Exit, which skips flushing stdio buffers.
    std::fflush(stdout);
}

// Prints FAIL and ends the process with status 3 at once, with no destructors and no return to the
// main loop. Timer callbacks use it in place of a return value.
[[noreturn]] void fail(const std::string& text)
{
    print_line("FAIL", text);
    std::_Exit(3);
}

// Returns the last visible toplevel of the given type in GTK's list order, or null if none is
// visible. g_list_free releases only the list, not the windows in it.
GtkWidget* find_toplevel(GType type)
{
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item; item = item->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    g_list_free(windows);
    return found;
}

// Stands at its start instant until run, then advances with the steady clock.
class TestClock {
public:
    // A clock built here shows `start` unchanged until run is called.
    explicit TestClock(Instant start) : m_start(start) {}

    // Later calls keep the first start.
    void run()
    {
        // The exchange only succeeds while the value is still kIdle, so a second run leaves the
        // first start time in place.
        std::int64_t idle = kIdle;
        m_running_since.compare_exchange_strong(idle, steady_nanos());
    }

    Instant now() const
    {
        const std::int64_t since = m_running_since.load();
        if (since == kIdle)
            return m_start;
        // Adds the steady time elapsed since run to the start's nanoseconds, then carries whole
        // seconds. Example: start {100 s, 900000000 ns} with 300 ms elapsed gives 1200000000 ns,
        // which becomes {101 s, 200000000 ns}.
        const std::int64_t nanos = static_cast<std::int64_t>(m_start.nanos) + (steady_nanos() - since);
        return Instant{m_start.seconds + nanos / 1'000'000'000, static_cast<std::uint32_t>(nanos % 1'000'000'000)};
    }

private:
    // Sentinel in m_running_since meaning run has not been called yet.
    static constexpr std::int64_t kIdle = -1;
    static std::int64_t steady_nanos()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    Instant m_start;
    // Held in an atomic because the clock handed out by TestHarness::clock may read it while run
    // is being called.
    std::atomic<std::int64_t> m_running_since{kIdle};
};

} // namespace

// Shared by every callback in this file through a raw pointer; it lives as long as the TestHarness
// that owns it.
struct TestHarness::State {
    TestHarness* harness = nullptr;
    Application* app = nullptr;
    MainWindow* window = nullptr;
    // Set on the first finished load of an app page. It stays set across reloads, so the script
    // timeout and the first run happen only once.
    bool loaded = false;
    // Source id of the start-up timeout from attach, removed once the app page has loaded.
    guint startup_timer = 0;
    // The notification schedule's clock, when the test set one.
    std::shared_ptr<TestClock> clock;
    // The compressed large asset, owned here for the table's views.
    std::string large_asset;

    // Main-loop stalls: the longest gap between ticks of a 50 ms timer, and
    // the most processor time the main thread spent within one gap (what
    // the program kept it busy for, however loaded the machine is).
    gint64 last_tick = 0;
    // Longest measured gap in microseconds. Because ticks are 50 ms apart, a main loop that never
    // stalls still shows about 50 ms.
    gint64 worst_gap = 0;
    gint64 last_tick_cpu = 0;
    gint64 worst_busy = 0;
    // Ticks since attach or since the last "stalls" probe with reset.
    guint ticks = 0;

    // Visits of other addresses in the main frame, after the script asked.
    bool visiting = false;
    std::vector<std::string> visit_uris;
    std::string visit_script;
    // Run after visit_script in the bridge's own script world, if set.
    std::string visit_bridge_script;
    // Index into visit_uris of the visit in progress; it advances only after that visit's scripts
    // have answered.
    std::size_t visit_index = 0;
    // Message of a failed load for the current visit, cleared before each visit starts.
    std::string visit_failure;
    nlohmann::json visits = nlohmann::json::array();

    // Ends of the web process: the script runs again, with `testRestarts`
    // one higher, once the page has loaded anew.
    int restarts = 0;
    // Set when a web process ends after the first load, so the next finished app page load runs
    // the test script again.
    bool awaiting_reload = false;
    // Source id of the dialog polling timer; zero until watch_dialogs first runs.
    guint dialog_watch = 0;
};

TestHarness::TestHarness(Options options) : m_options(std::move(options)), m_state(std::make_unique<State>())
{
    // Without clock_start no TestClock exists, and clock() falls back to utc_now.
    if (m_options.clock_start)
        m_state->clock = std::make_shared<TestClock>(*m_options.clock_start);
}

TestHarness::~TestHarness() = default;

UtcClock TestHarness::clock() const
{
    if (!m_state->clock)
        return utc_now;
    // The lambda holds the shared_ptr, so the clock stays alive as long as any caller keeps the
    // returned function.
    return [clock = m_state->clock] { return clock->now(); };
}

// Builds `bytes` characters of text that start like a base64 data URL, then continue with base64
// alphabet characters from a 32-bit xorshift generator with a fixed seed, so equal sizes always
// give equal text. When `bytes` is below the prefix length the prefix is cut short: 10 gives
// "data:image" and the loop never runs. 30 gives the 22-character prefix plus 8 generated
// characters.
std::string test_large_text(std::size_t bytes)
{
    static constexpr std::string_view prefix = "data:image/png;base64,";
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(prefix.substr(0, std::min(bytes, prefix.size())));
    text.reserve(bytes);
    std::uint32_t state = 2463534242u;
    while (text.size() < bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The low six bits of the state pick one of the 64 alphabet characters.
        text.push_back(alphabet[state & 63]);
    }
    return text;
}

void TestHarness::extend_assets(AssetTable& assets)
{
    // A size of zero adds no large asset at all.
    if (m_options.large_asset_bytes == 0)
        return;
    const std::string text = test_large_text(m_options.large_asset_bytes);
    // The buffer is sized to Brotli's worst-case bound. `size` goes in as the capacity and comes
    // back as the bytes actually written, and the resize below trims to that.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    m_state->large_asset.resize(size);
    // Quality 5 in text mode. A failed compression ends the run with FAIL, status 3.
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const uint8_t*>(text.data()), &size,
                               reinterpret_cast<uint8_t*>(m_state->large_asset.data())))
        fail("cannot compress the large test asset");
    m_state->large_asset.resize(size);
    // The table gets the bytes stored in State, which must outlive it.
    assets.files["/vesper-test/large.txt"] = m_state->large_asset;
}

namespace {

// A coroutine spawned on the runtime. It builds the text and responds in one step, with nothing
// awaited.
asio::awaitable<void> answer_large(std::size_t bytes, std::shared_ptr<Responder> responder)
{
    // Answered from a worker, as the program's large answers are.
    responder->respond(Reply::text(test_large_text(bytes)));
    co_return;
}

} // namespace

// Returns false for any other command name, so the program handles those itself. It returns true
// once the test command has been answered or handed to the runtime.
bool TestHarness::handle_command(AppContext& app, const std::string& name, const JsonDoc& args,
                                 const std::shared_ptr<Responder>& responder)
{
    if (name != "vesper_test_answer")
        return false;
    const auto bytes = JsonView::root(args).find("bytes");
    // Rejects a missing, signed, fractional or oversized size. 256u << 20 is 268435456 bytes, so a
    // request of exactly that size is still accepted.
    if (!bytes || !bytes->is_number_unsigned() || bytes->unsigned_integer() > (256u << 20)) {
        responder->respond(Reply::rejection("vesper_test_answer needs bytes: a size up to 256 MiB"));
        return true;
    }
    // The answer is produced on the runtime rather than inside this call; the responder is shared
    // into the coroutine.
    app.runtime().spawn(answer_large(bytes->unsigned_integer(), responder));
    return true;
}

namespace {

nlohmann::json window_state(MainWindow& window)
{
    GtkWindow* gtk = window.gtk_window();
    // With no GTK window the answer is just {open: false}, with none of the other fields.
    if (!gtk)
        return {{"open", false}};
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(gtk, &width, &height);
    gtk_window_get_position(gtk, &x, &y);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
    // A window that is not realized has no GdkWindow, so its state counts as empty and "iconified"
    // reads false.
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    GdkPixbuf* icon = gtk_window_get_icon(gtk);
    return {
        {"open", true},
        {"title", gtk_window_get_title(gtk) ? gtk_window_get_title(gtk) : ""},
        {"width", width},
        {"height", height},
        {"x", x},
        {"y", y},
        {"decorated", static_cast<bool>(gtk_window_get_decorated(gtk))},
        {"resizable", static_cast<bool>(gtk_window_get_resizable(gtk))},
        {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gtk)))},
        {"maximized", static_cast<bool>(gtk_window_is_maximized(gtk))},
        {"iconified", (state & GDK_WINDOW_STATE_ICONIFIED) != 0},
        {"icon", icon ? nlohmann::json::array({gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon)})
                      : nlohmann::json(nullptr)},
        {"uri", window.web_view() ? lossy_utf8(webkit_web_view_get_uri(window.web_view()) ?: "") : ""},
        {"notice", window.notice()},
    };
}

void start_next_visit(TestHarness::State& state);
void watch_dialogs(TestHarness::State& state);

// "key" and "click": input events put in the display's queue as the
// display server's would arrive, for GTK to hand to the web view (keys to
// the element focused in the page; clicks at `x`, `y` in the view's pixels).
void put_event(GdkEvent* event, GdkWindow* window, GdkDevice* device)
{
    // The event takes its own reference to the window, because gdk_event_free releases it.
    // gdk_display_put_event queues a copy, so freeing the original right after is expected.
    event->any.window = GDK_WINDOW(g_object_ref(window));
    gdk_event_set_device(event, device);
    gdk_display_put_event(gdk_window_get_display(window), event);
    gdk_event_free(event);
}

// Handles the "click" and "key" probes. Both build GDK events and queue them on the display, so
// they arrive through the main loop as if the display server had sent them. Each answer is {sent:
// true} or {error}.
nlohmann::json send_input(MainWindow& window, const std::string& op, const nlohmann::json& request)
{
    GtkWidget* view = GTK_WIDGET(window.web_view());
    GdkWindow* target = view ? gtk_widget_get_window(view) : nullptr;
    if (!target)
        return {{"error", "no web view"}};
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    if (op == "click") {
        if (!request.contains("x") || !request.contains("y") || !request["x"].is_number() || !request["y"].is_number())
            return {{"error", "click needs x and y"}};
        double x = request["x"].get<double>();
        double y = request["y"].get<double>();
        // A view drawn in its parent's window is placed by its allocation there.
        if (!gtk_widget_get_has_window(view)) {
            GtkAllocation at;
            gtk_widget_get_allocation(view, &at);
            x += at.x;
            y += at.y;
        }
        int root_x = 0, root_y = 0;
        gdk_window_get_origin(target, &root_x, &root_y);
        // Motion first, so the page sees the pointer over the point before the press and the
        // release.
        for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            if (type == GDK_MOTION_NOTIFY) {
                event->motion.x = x;
                event->motion.y = y;
                event->motion.x_root = root_x + x;
                event->motion.y_root = root_y + y;
                event->motion.time = GDK_CURRENT_TIME;
            } else {
                event->button.x = x;
                event->button.y = y;
                event->button.x_root = root_x + x;
                event->button.y_root = root_y + y;
                event->button.button = 1;
                event->button.time = GDK_CURRENT_TIME;
                // The release carries the button-1 mask because the button is still down at the
                // moment it is released.
                if (type == GDK_BUTTON_RELEASE)
                    event->button.state = GDK_BUTTON1_MASK;
            }
            put_event(event, target, gdk_seat_get_pointer(seat));
        }
        return {{"sent", true}};
    }
    // A missing "key" gives an empty name, which fails the lookup like any unknown name.
    const guint keyval = gdk_keyval_from_name(request.value("key", "").c_str());
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0)
        return {{"error", "unknown key name"}};
    g_autofree GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Only the first keymap entry's keycode and group are used. A keyval that no key produces is
    // rejected instead of being sent with an invented keycode.
    if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(target)), keyval, &keys,
                                           &count)
        || count == 0)
        return {{"error", "key not on the keyboard"}};
    // Focus moves to the view first, so the key events that GTK routes from the toplevel end up in
    // the web view.
    gtk_widget_grab_focus(view);
    GdkWindow* toplevel = gtk_widget_get_window(gtk_widget_get_toplevel(view));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.keyval = keyval;
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
        // Only the shift modifier can be requested; every other state bit is left clear.
        event->key.state = request.value("shift", false) ? GDK_SHIFT_MASK : 0;
        event->key.time = GDK_CURRENT_TIME;
        put_event(event, toplevel, gdk_seat_get_keyboard(seat));
    }
    return {{"sent", true}};
}

// "pointer": {steps: [{action: "move" | "press" | "release", x, y, screen,
// afterMs}]} through the display server (probe "click" goes to GTK alone,
// which a window manager never sees). Points are in the web view's pixels as
// it is placed now, or in the screen's with `screen` (for a window that
// moves meanwhile). Answered at once with the screen point of the view's
// origin, the steps going on meanwhile.
nlohmann::json send_real_pointer(MainWindow& window, const TestHarness::Options& options,
                                 const nlohmann::json& request)
{
    using Step = TestHarness::Options::PointerStep;
    // real_pointer is a callback from the test host. Without it this probe only answers with an
    // error.
    if (!options.real_pointer)
        return {{"error", "the test host gives no real pointer"}};
    GtkWidget* view = GTK_WIDGET(window.web_view());
    GdkWindow* target = view ? gtk_widget_get_window(view) : nullptr;
    if (!target)
        return {{"error", "no web view"}};
    if (!request.contains("steps") || !request["steps"].is_array())
        return {{"error", "pointer needs steps"}};
    // left and top stay zero when the view has its own window, like the allocation offset in
    // send_input's click.
    double left = 0, top = 0;
    if (!gtk_widget_get_has_window(view)) {
        GtkAllocation at;
        gtk_widget_get_allocation(view, &at);
        left = at.x;
        top = at.y;
    }
    int root_x = 0, root_y = 0;
    gdk_window_get_origin(target, &root_x, &root_y);
    // Points are converted to device pixels. Example: origin (100, 50), view allocated at (0, 40),
    // step x 10 and y 20, scale 2 give (220, 220). Points marked "screen" are used as given.
    const int scale = gdk_window_get_scale_factor(target);
    std::vector<Step> steps;
    for (const auto& item : request["steps"]) {
        Step step;
        // A step runs afterMs milliseconds after the previous one, 0 when the field is absent.
        step.after_ms = item.value("afterMs", 0);
        const std::string action = item.value("action", "");
        if (action == "press" || action == "release") {
            // Press and release carry no position; they act wherever the last move left the
            // pointer.
            step.action = action == "press" ? Step::Action::Press : Step::Action::Release;
        } else if (action == "move" && item.contains("x") && item.contains("y") && item["x"].is_number()
                   && item["y"].is_number()) {
            const bool screen = item.value("screen", false);
            step.x = static_cast<int>(screen ? item["x"].get<double>() : (root_x + left + item["x"].get<double>()) * scale);
            step.y = static_cast<int>(screen ? item["y"].get<double>() : (root_y + top + item["y"].get<double>()) * scale);
        } else {
            // One bad step rejects the whole request, and no step is sent.
            return {{"error", "a step is a move to x and y, a press or a release"}};
        }
        steps.push_back(step);
    }
    // Counted before the move, because the vector is handed to the host.
    const std::size_t count = steps.size();
    // A false return from the host means no XTest on the display, and nothing was sent.
    if (!options.real_pointer(std::move(steps)))
        return {{"error", "the display has no XTest"}};
    // The origin is the view's top-left corner in the same device pixels as the steps, for a test
    // that works in screen points.
    return {{"sent", count},
            {"origin", {static_cast<int>((root_x + left) * scale), static_cast<int>((root_y + top) * scale)}}};
}

struct WebProcess {
    pid_t pid;
    bool sandboxed; // below a bubblewrap process
};

// The web engine's content processes among this process's descendants.
std::vector<WebProcess> web_processes()
{
    struct Proc {
        pid_t pid;
        pid_t parent;
        std::string name;
    };
    std::vector<Proc> procs;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            // Entries that are not numbers parse as 0 and are skipped, along with ".", "..",
            // "self" and the like.
            const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The command name sits between the first "(" and the last ")", since the name itself
            // may contain parentheses. The parent pid starts four characters after the last ")",
            // past ") S ". Example: "1234 (WebKitWebProces) S 1200 ..." gives parent 1200.
            const auto open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
                continue;
            procs.push_back({pid, static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10)),
                             line.substr(open + 1, close - open - 1)});
        }
        closedir(dir);
    }
    std::vector<std::pair<pid_t, bool>> mine{{getpid(), false}};
    std::vector<WebProcess> found;
    for (std::size_t i = 0; i < mine.size(); ++i)
        for (const auto& proc : procs)
            if (proc.parent == mine[i].first) {
                // A child inherits its parent's sandboxed flag, or gains it when the child is
                // itself a bwrap process.
                mine.emplace_back(proc.pid, mine[i].second || proc.name == "bwrap");
                // The kernel cuts command names to 15 characters, so the match is on the truncated
                // name.
                if (proc.name.starts_with("WebKitWebProces"))
                    found.push_back({proc.pid, mine[i].second});
            }
    return found;
}

// A primary click at (x, y) of the web view, as the display would send it:
// a user gesture for the page.
// A click handed straight to GTK's event handling, for a page whose web
// process may have stopped answering.
void send_click(WebKitWebView* view, double x, double y)
{
    // Unlike the "click" probe, these events go through gtk_main_do_event at once instead of being
    // queued on the display. The press and release are handled within this call.
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view))));
    GtkAllocation at;
    gtk_widget_get_allocation(GTK_WIDGET(view), &at);
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(target));
        event->button.send_event = FALSE;
        event->button.time = GDK_CURRENT_TIME;
        // The allocation offset is added only when the view draws in its parent's window, as in
        // send_input.
        event->button.x = x + (gtk_widget_get_has_window(GTK_WIDGET(view)) ? 0 : at.x);
        event->button.y = y + (gtk_widget_get_has_window(GTK_WIDGET(view)) ? 0 : at.y);
        event->button.button = GDK_BUTTON_PRIMARY;
        event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// Dispatches the synchronous probes on "op". Each one answers with a JSON object, or an array for
// web_processes. An unknown or missing op answers {error: "unknown probe ..."}.
nlohmann::json run_probe(TestHarness::State& state, const nlohmann::json& request)
{
    MainWindow& window = *state.window;
    const std::string op = request.value("op", "");
    if (op == "stalls") {
        // The longest the main loop went without running its timer.
        nlohmann::json out = {
            {"worstMs", state.worst_gap / 1000.0}, {"worstBusyMs", state.worst_busy / 1000.0}, {"ticks", state.ticks}};
        // Reset sets the baseline to now, so the first gap after it does not include time from
        // before the probe.
        if (request.value("reset", false)) {
            state.last_tick = g_get_monotonic_time();
            state.last_tick_cpu = thread_cpu_us();
            state.worst_gap = 0;
            state.worst_busy = 0;
            state.ticks = 0;
        }
        return out;
    }
    if (op == "visit") {
        // The main frame goes to each address with the navigation policy
        // suspended; the script runs there with `testKey` (the real key).
        // The visits' outcomes become the RESULT, not the calling script's.
        if (state.visiting || !request.contains("uris") || !request["uris"].is_array())
            return {{"error", "visit needs uris"}};
        // The URIs are added to the queue. A second visit while one is in progress is rejected
        // above.
        for (const auto& uri : request["uris"])
            state.visit_uris.push_back(uri.get<std::string>());
        state.visit_script = request.value("script", "");
        state.visit_bridge_script = request.value("bridgeScript", "");
        state.visiting = true;
        // Navigation policy is suspended before any visit, so the main frame may leave the app
        // page.
        suspend_navigation_policy(window.web_view());
        // The first visit starts from an idle callback, after this probe's answer has gone back to
        // the page that asked.
        g_idle_add(
            [](gpointer data) -> gboolean {
                start_next_visit(*static_cast<TestHarness::State*>(data));
                return G_SOURCE_REMOVE;
            },
            &state);
        return {{"visiting", true}};
    }
    if (op == "click" && request.value("afterMs", 0) > 0) {
        // A user clicking at a page that has stopped answering, `afterMs`
        // later: not once its web process has ended.
        struct Click {
            TestHarness::State* state;
            int restarts;
            nlohmann::json request;
        };
        // Stores the restart count at request time. The timer clicks only if no web process has
        // ended since then, and only if the view still exists.
        auto* click = new Click{&state, state.restarts, request};
        click->request.erase("afterMs");
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(request["afterMs"].get<int>()),
            [](gpointer data) -> gboolean {
                auto* click = static_cast<Click*>(data);
                if (click->state->restarts == click->restarts && click->state->window->web_view())
                    send_click(click->state->window->web_view(), click->request.value("x", 0.0),
                               click->request.value("y", 0.0));
                return G_SOURCE_REMOVE;
            },
            click, [](gpointer data) { delete static_cast<Click*>(data); });
        return {{"sent", true}};
    }
    if (op == "window_state")
        return window_state(window);
    if (op == "key" || op == "click")
        return send_input(window, op, request);
    if (op == "pointer")
        return send_real_pointer(window, state.harness->options(), request);
    if (op == "resize") {
        // The window's size as the user would drag it; answered at once.
        if (!request.contains("width") || !request.contains("height") || !request["width"].is_number_integer()
            || !request["height"].is_number_integer())
            return {{"error", "resize needs width and height"}};
        // Sizes are passed to GTK as they are; the answer does not wait for the window to change.
        gtk_window_resize(window.gtk_window(), request["width"].get<int>(), request["height"].get<int>());
        return {{"resized", true}};
    }
    if (op == "watch_dialogs") {
        watch_dialogs(state);
        return {{"watching", true}};
    }
    if (op == "kill_web_process") {
        // SIGKILL to every web process below this one, as a crash would end it.
        const auto found = web_processes();
        // The list is read before any kill, so each process found at that moment gets SIGKILL,
        // bwrap or not.
        for (const auto& process : found)
            kill(process.pid, SIGKILL);
        return {{"killed", found.size()}};
    }
    if (op == "web_processes") {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& process : web_processes())
            out.push_back({{"pid", process.pid}, {"sandboxed", process.sandboxed}});
        return out;
    }
    if (op == "peak_memory") {
        // This process's peak resident size (VmHWM), in kB.
        std::ifstream status("/proc/self/status");
        // atol skips the spaces after "VmHWM:" and stops at " kB". Example: "VmHWM:   123456 kB"
        // gives 123456.
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:"))
                return {{"kb", std::atol(line.c_str() + 6)}};
        return {{"error", "no VmHWM"}};
    }
    if (op == "run_clock") {
        // The test clock starts to run; answered with the instant it shows.
        const auto& clock = state.clock;
        // Only a harness built with clock_start has a clock to run.
        if (!clock)
            return {{"error", "no test clock (VESPER_TEST_CLOCK)"}};
        // run only starts the clock the first time, so a repeated probe reports the running time
        // rather than restarting it.
        clock->run();
        return {{"now", rfc3339_text(clock->now())}};
    }
    if (op == "report") {
        // For scripts that end the window: their findings, printed at once.
        print_line("REPORT", to_json_text(request.contains("value") ? request["value"] : nlohmann::json()));
        return {{"reported", true}};
    }
    if (op == "toplevels") {
        GList* windows = gtk_window_list_toplevels();
        int visible = 0;
        for (GList* item = windows; item; item = item->next)
            visible += gtk_widget_get_visible(GTK_WIDGET(item->data)) ? 1 : 0;
        g_list_free(windows);
        return {{"visible", visible}};
    }
    if (op == "file_dialog") {
        GtkWidget* dialog = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        if (!dialog)
            return {{"open", false}};
        return {{"open", true}, {"title", gtk_window_get_title(GTK_WINDOW(dialog)) ?: ""},
                {"name", lossy_utf8(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog)) ?: "")}};
    }
    if (op == "answer_file_dialog") {
        GtkWidget* dialog = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        if (!dialog)
            return {{"answered", false}};
        // A string path is chosen and accepted. Anything else cancels the dialog, so a test can
        // dismiss it without a file.
        if (request.contains("path") && request["path"].is_string()) {
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), request["path"].get<std::string>().c_str());
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        } else {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        }
        return {{"answered", true}};
    }
    if (op == "message_dialog") {
        GtkWidget* dialog = find_toplevel(GTK_TYPE_MESSAGE_DIALOG);
        if (!dialog)
            return {{"open", false}};
        g_autofree char* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        return {{"open", true}, {"text", text ? text : ""}};
    }
    if (op == "answer_message_dialog") {
        GtkWidget* dialog = find_toplevel(GTK_TYPE_MESSAGE_DIALOG);
        if (!dialog)
            return {{"answered", false}};
        // "ok" true answers OK; absent or false answers Cancel.
        gtk_dialog_response(GTK_DIALOG(dialog), request.value("ok", false) ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
        return {{"answered", true}};
    }
    return {{"error", "unknown probe " + op}};
}

// "screenshot": the web view draws what it shows into a PNG file at `path`
// (for review scripts); answered once the file is written.
struct PendingShot {
    // A reference taken in take_screenshot and released by answer_shot.
    WebKitScriptMessageReply* reply;
    std::string path;
};

// Sends the answer, drops the reply's reference and frees the PendingShot. Every snapshot outcome
// ends here exactly once.
void answer_shot(PendingShot* shot, const nlohmann::json& answer)
{
    answer_probe(shot->reply, to_json_text(answer));
    webkit_script_message_reply_unref(shot->reply);
    delete shot;
}

// Answers asynchronously. The reply is kept alive by its extra reference until the snapshot
// callback has written the file or failed.
void take_screenshot(WebKitWebView* view, WebKitScriptMessageReply* reply, std::string path)
{
    auto* shot = new PendingShot{webkit_script_message_reply_ref(reply), std::move(path)};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* shot = static_cast<PendingShot*>(data);
            g_autoptr(GError) error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!surface) {
                // A failed snapshot answers {saved: false, error}, with the engine's message when
                // it gave one.
                answer_shot(shot, {{"saved", false}, {"error", error ? error->message : "no snapshot"}});
                return;
            }
            const cairo_status_t status = cairo_surface_write_to_png(surface, shot->path.c_str());
            // The size is read before the surface is destroyed. It is in the surface's pixels,
            // which may differ from the view's logical size.
            const nlohmann::json size = {cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
            cairo_surface_destroy(surface);
            answer_shot(shot, status == CAIRO_STATUS_SUCCESS
                                  ? nlohmann::json{{"saved", true}, {"size", size}}
                                  : nlohmann::json{{"saved", false}, {"error", cairo_status_to_string(status)}});
        },
        shot);
}

// Runs `body` (an async function body given `testKey`, the launch's key) in
// the main frame, in the named script world or the page's, and hands its
// value (or {"error": ...}) to `done`.
void run_script_in(WebKitWebView* view, const std::string& body, const char* world, const std::string& key,
                   std::function<void(nlohmann::json)> done)
{
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "testKey", "s", key.c_str());
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments), world,
        "vesper-world.js", nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // The callback is moved to the heap and owned here by a unique_ptr, so it is freed on
            // the error path and the success path alike.
            std::unique_ptr<std::function<void(nlohmann::json)>> done(
                static_cast<std::function<void(nlohmann::json)>*>(data));
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                (*done)(nlohmann::json{{"error", error ? error->message : "unknown error"}});
                return;
            }
            // Text that fails to parse becomes a discarded JSON value rather than an exception. A
            // null conversion result is read as JSON null.
            g_autofree char* json = jsc_value_to_json(value, 0);
            (*done)(nlohmann::json::parse(json ? json : "null", nullptr, false));
        },
        new std::function<void(nlohmann::json)>(std::move(done)));
}

// Parses the posted text. Malformed JSON falls through to run_probe as an empty request, and so
// gets the unknown-probe error. screenshot and bridge_world answer later through a held reply
// reference; every other probe answers before returning. Returning TRUE marks the message as
// handled.
gboolean on_probe(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* state = static_cast<TestHarness::State*>(data);
    g_autofree char* text = jsc_value_to_string(message);
    auto request = nlohmann::json::parse(text ? text : "", nullptr, false);
    if (!request.is_discarded() && request.value("op", "") == "screenshot" && request.contains("path")
        && request["path"].is_string() && state->window->web_view()) {
        take_screenshot(state->window->web_view(), reply, request["path"].get<std::string>());
        return TRUE;
    }
    if (!request.is_discarded() && request.value("op", "") == "bridge_world" && request.contains("script")
        && request["script"].is_string() && state->window->web_view()) {
        // The script runs where only the bridge runs: its answer is {value}.
        WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
        // The script runs in kBridgeWorld with the app's key as testKey, and its value comes back
        // wrapped as {value}.
        run_script_in(state->window->web_view(), request["script"].get<std::string>(), kBridgeWorld,
                      state->app->key().text(), [held](nlohmann::json value) {
                          answer_probe(held, to_json_text(nlohmann::json{{"value", std::move(value)}}));
                          webkit_script_message_reply_unref(held);
                      });
        return TRUE;
    }
    answer_probe(reply, to_json_text(run_probe(*state, request.is_discarded() ? nlohmann::json{} : request)));
    return TRUE;
}

// Runs every 50 ms on the main loop. Example: ticks 180 ms apart with 150 ms of thread CPU between
// them raise worst_gap to 180000 µs and worst_busy to 150000 µs. A main loop that is blocked
// delays the tick itself, and that delay is what gets measured.
gboolean on_tick(gpointer data)
{
    auto* state = static_cast<TestHarness::State*>(data);
    const gint64 now = g_get_monotonic_time();
    const gint64 cpu = thread_cpu_us();
    state->worst_gap = std::max(state->worst_gap, now - state->last_tick);
    state->worst_busy = std::max(state->worst_busy, cpu - state->last_tick_cpu);
    state->last_tick = now;
    state->last_tick_cpu = cpu;
    ++state->ticks;
    return G_SOURCE_CONTINUE;
}

void finish(TestHarness::State& state, const char* kind, const std::string& text, int status)
{
    print_line(kind, text);
    // Status 0 goes with RESULT and 4 with ERROR. FAIL exits separately through fail with 3.
    state.harness->set_exit_status(status);
    gtk_main_quit();
}

void start_next_visit(TestHarness::State& state)
{
    // Past the last URI the run ends with every visit's record as the RESULT, status 0.
    if (state.visit_index >= state.visit_uris.size()) {
        finish(state, "RESULT", to_json_text(nlohmann::json{{"visits", state.visits}}), 0);
        return;
    }
    state.visit_failure.clear();
    // No script runs here. on_load_changed calls run_visit_script when this load finishes, even
    // after a failure that on_load_failed recorded.
    webkit_web_view_load_uri(state.window->web_view(), state.visit_uris[state.visit_index].c_str());
}

// Runs the visit script in the page the main frame now shows.
void run_visit_script(TestHarness::State& state, WebKitWebView* view)
{
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The visit script runs in the page's own world with the app's real key as testKey.
    g_variant_dict_insert(&arguments, "testKey", "s", state.app->key().text().c_str());
    const std::string& body = state.visit_script;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments), nullptr,
        "vesper-visit.js", nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& state = *static_cast<TestHarness::State*>(data);
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // visit_index still points at this visit. "shown" is where the frame actually ended
            // up, which can differ from "uri" after a redirect.
            nlohmann::json visit = {{"uri", state.visit_uris[state.visit_index]},
                                    {"shown", lossy_utf8(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(source)) ?: "")}};
            if (!state.visit_failure.empty())
                visit["loadFailed"] = state.visit_failure;
            if (value) {
                g_autofree char* json = jsc_value_to_json(value, 0);
                visit["value"] = nlohmann::json::parse(json ? json : "null", nullptr, false);
            } else {
                visit["error"] = error ? error->message : "unknown error";
            }
            // Records the visit, advances the index and starts the next load, or finishes once the
            // list is done.
            auto next = [&state](nlohmann::json visit) {
                state.visits.push_back(std::move(visit));
                ++state.visit_index;
                start_next_visit(state);
            };
            if (state.visit_bridge_script.empty()) {
                next(std::move(visit));
                return;
            }
            // With a bridge script set, the visit is recorded only after that script has answered
            // as well, under "bridgeValue".
            run_script_in(WEBKIT_WEB_VIEW(source), state.visit_bridge_script, kBridgeWorld, state.app->key().text(),
                          [next, visit = std::move(visit)](nlohmann::json value) mutable {
                              visit["bridgeValue"] = std::move(value);
                              next(std::move(visit));
                          });
        },
        &state);
}

struct PendingError {
    TestHarness::State* state;
    std::string text;
    // Compared with State::restarts to tell whether a web process ended after the script started.
    int restarts; // when the script started
};

void run_test_script(TestHarness::State& state, const TestHarness::Options& options, WebKitWebView* view)
{
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The prelude reads these three names as plain variables: the arguments as JSON text, the
    // number of restarts so far and the wait scale.
    g_variant_dict_insert(&arguments, "testArgsText", "s", options.args_json.c_str());
    g_variant_dict_insert(&arguments, "testRestarts", "i", state.restarts);
    g_variant_dict_insert(&arguments, "testWaitScale", "d", options.wait_scale);
    // The prelude and the test share one function body, so the test's code can call the helpers
    // directly.
    std::string body = std::string(kPrelude) + "\n" + options.script;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments), nullptr,
        "vesper-test.js", nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* run = static_cast<std::pair<TestHarness::State*, int>*>(data);
            auto& state = *run->first;
            const int started = run->second;
            delete run;
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // Once a visit probe has started, this script's own outcome is ignored, including an
            // error from the navigation that ended its page.
            if (state.visiting)
                return; // the visits report instead
            if (!value) {
                // A script cut off by the end of its web process runs again
                // after the reload; the end may be reported after this.
                auto* pending = new PendingError{&state, error ? error->message : "unknown error", started};
                // The error is held for one second. If a web process end is reported in that time,
                // restarts changes, the script reruns after the reload and this error is dropped.
                // Otherwise the run ends with ERROR, status 4.
                g_timeout_add_seconds_full(
                    G_PRIORITY_DEFAULT, 1,
                    [](gpointer p) -> gboolean {
                        auto* pending = static_cast<PendingError*>(p);
                        if (pending->state->restarts == pending->restarts)
                            finish(*pending->state, "ERROR", pending->text, 4);
                        return G_SOURCE_REMOVE;
                    },
                    pending, [](gpointer p) { delete static_cast<PendingError*>(p); });
            } else {
                g_autofree char* json = jsc_value_to_json(value, 0);
                finish(state, "RESULT", json ? json : "null", 0);
            }
        },
        new std::pair<TestHarness::State*, int>(&state, state.restarts));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto& state = *static_cast<TestHarness::State*>(data);
    // Only finished loads matter. Committed or started loads of any page are ignored.
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    // During visits, every finished load belongs to the visit in progress. A load after the last
    // visit runs nothing.
    if (state.visiting) {
        if (state.visit_index < state.visit_uris.size())
            run_visit_script(state, view);
        return;
    }
    // After a web process end, only the app page's reload reruns the script. Other pages shown in
    // between are skipped.
    if (state.awaiting_reload && is_app_page(webkit_web_view_get_uri(view))) {
        state.awaiting_reload = false;
        run_test_script(state, state.harness->options(), view);
        return;
    }
    if (state.loaded || !is_app_page(webkit_web_view_get_uri(view)))
        return;
    state.loaded = true;
    // The start-up timeout is cancelled, and the script timeout replaces it. The script timeout is
    // never removed, so it also bounds any reruns.
    g_source_remove(state.startup_timer);
    g_timeout_add_seconds(
        static_cast<guint>(state.harness->options().script_timeout_seconds),
        [](gpointer data) -> gboolean {
            auto* state = static_cast<TestHarness::State*>(data);
            fail("the test script took longer than " + std::to_string(state->harness->options().script_timeout_seconds)
                 + " s");
        },
        &state);
    run_test_script(state, state.harness->options(), view);
}

// Reports each message dialog that shows ("EVENT message-dialog {text,
// secondary}") and half a second later presses its Close or OK button, as
// a user would. Runs after an end of the web process, and from the probe
// "watch_dialogs" on.
gboolean watch_for_dialog(gpointer)
{
    GtkWidget* dialog = find_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    if (!dialog || g_object_get_data(G_OBJECT(dialog), "vesper-test-reported"))
        return G_SOURCE_CONTINUE;
    g_object_set_data(G_OBJECT(dialog), "vesper-test-reported", dialog);
    g_autofree char* text = nullptr;
    g_autofree char* secondary = nullptr;
    g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
    print_line("EVENT", "message-dialog " + to_json_text(nlohmann::json{{"text", text ? text : ""},
                                                                         {"secondary", secondary ? secondary : ""}}));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 500,
        [](gpointer dialog) -> gboolean {
            // Close is preferred over OK. A dialog with neither gets a delete-event response, as
            // if its window were closed.
            GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
            if (!button)
                button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            if (button)
                gtk_button_clicked(GTK_BUTTON(button));
            else
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(dialog), g_object_unref);
    return G_SOURCE_CONTINUE;
}

void watch_dialogs(TestHarness::State& state)
{
    // A nonzero source id means polling has already started, so repeated calls add no second
    // timer.
    if (!state.dialog_watch)
        state.dialog_watch = g_timeout_add(100, watch_for_dialog, &state);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto& state = *static_cast<TestHarness::State*>(data);
    // The reason is printed as its numeric enum value.
    print_line("EVENT", "web-process-terminated " + std::to_string(static_cast<int>(reason)));
    // The higher count makes pending delayed clicks and held script errors from before the end do
    // nothing.
    ++state.restarts;
    // Before the first app page load nothing reruns: the normal first-load path still runs the
    // script.
    state.awaiting_reload = state.loaded;
    watch_dialogs(state);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data)
{
    auto& state = *static_cast<TestHarness::State*>(data);
    // Outside a visit, FALSE leaves the engine's usual handling of the failure in place.
    if (!state.visiting)
        return FALSE;
    // Recorded as "loadFailed" in this visit's record when the visit script has answered.
    state.visit_failure = error ? error->message : "failed";
    return TRUE; // no error page: the visit script runs on what is shown
}

} // namespace

void TestHarness::prepare_web_context(WebKitWebContext* context)
{
    // An empty directory leaves the context's setting unchanged.
    if (!m_options.web_extensions_dir.empty())
        webkit_web_context_set_web_extensions_directory(context, m_options.web_extensions_dir.c_str());
}

void TestHarness::attach(Application& app, MainWindow& window)
{
    m_state->harness = this;
    m_state->app = &app;
    m_state->window = &window;
    if (!m_options.key_file.empty())
        std::ofstream(m_options.key_file) << app.key().text();

    WebKitWebView* web_view = window.web_view();
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
    // The signal is connected before the handler is registered, so no message can arrive without a
    // receiver.
    g_signal_connect(content, "script-message-with-reply-received::vesperTest", G_CALLBACK(on_probe), m_state.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vesperTest", nullptr);

    // The first gap is measured from here rather than from zero.
    m_state->last_tick = g_get_monotonic_time();
    g_timeout_add(50, on_tick, m_state.get());

    // Ends the run with FAIL, status 3, unless on_load_changed removes this timer on the first app
    // page load.
    m_state->startup_timer = g_timeout_add_seconds(
        static_cast<guint>(m_options.startup_timeout_seconds),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<TestHarness*>(data);
            fail("start-up took longer than " + std::to_string(self->m_options.startup_timeout_seconds) + " s");
        },
        this);

    g_signal_connect(window.gtk_window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                         print_line("EVENT", "window-closed");
                     }),
                     nullptr);
    // These callbacks receive the State pointer, which stays valid while the harness exists.
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), m_state.get());
    g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), m_state.get());
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), m_state.get());
}

} // namespace vesper::shell
