#include "shell/test_harness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "lib/text.h"
#include "shell/application.h"
#include "shell/window.h"

namespace vesper::shell {

namespace {

constexpr const char* kPrelude = R"js(
const testArgs = JSON.parse(testArgsText);
const invoke = window.__VESPER__ ? window.__VESPER__.invoke : undefined;
const probe = (op, extra = {}) =>
    window.webkit.messageHandlers.vesperTest.postMessage(JSON.stringify(Object.assign({ op }, extra))).then(JSON.parse);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitFor(check, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > end) throw new Error("timed out waiting for " + check);
        await sleep(50);
    }
}
)js";

void print_line(const std::string& kind, const std::string& text)
{
    std::fprintf(stdout, "%s %s\n", kind.c_str(), text.c_str());
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& text)
{
    print_line("FAIL", text);
    std::_Exit(3);
}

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

} // namespace

struct TestHarness::State {
    TestHarness* harness = nullptr;
    MainWindow* window = nullptr;
    bool loaded = false;
    guint startup_timer = 0;
};

TestHarness::TestHarness(Options options) : m_options(std::move(options)), m_state(std::make_unique<State>()) {}
TestHarness::~TestHarness() = default;

namespace {

nlohmann::json window_state(MainWindow& window)
{
    GtkWindow* gtk = window.gtk_window();
    if (!gtk)
        return {{"open", false}};
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(gtk, &width, &height);
    gtk_window_get_position(gtk, &x, &y);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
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
    };
}

nlohmann::json run_probe(MainWindow& window, const nlohmann::json& request)
{
    const std::string op = request.value("op", "");
    if (op == "window_state")
        return window_state(window);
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
        gtk_dialog_response(GTK_DIALOG(dialog), request.value("ok", false) ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
        return {{"answered", true}};
    }
    return {{"error", "unknown probe " + op}};
}

// "screenshot": the web view draws what it shows into a PNG file at `path`
// (for review scripts); answered once the file is written.
struct PendingShot {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string path;
};

void answer_shot(PendingShot* shot, const nlohmann::json& answer)
{
    g_autoptr(JSCValue) value = jsc_value_new_string(shot->context, to_json_text(answer).c_str());
    webkit_script_message_reply_return_value(shot->reply, value);
    webkit_script_message_reply_unref(shot->reply);
    g_object_unref(shot->context);
    delete shot;
}

void take_screenshot(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply, std::string path)
{
    auto* shot = new PendingShot{webkit_script_message_reply_ref(reply),
                                 JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), std::move(path)};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* shot = static_cast<PendingShot*>(data);
            g_autoptr(GError) error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!surface) {
                answer_shot(shot, {{"saved", false}, {"error", error ? error->message : "no snapshot"}});
                return;
            }
            const cairo_status_t status = cairo_surface_write_to_png(surface, shot->path.c_str());
            const nlohmann::json size = {cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
            cairo_surface_destroy(surface);
            answer_shot(shot, status == CAIRO_STATUS_SUCCESS
                                  ? nlohmann::json{{"saved", true}, {"size", size}}
                                  : nlohmann::json{{"saved", false}, {"error", cairo_status_to_string(status)}});
        },
        shot);
}

gboolean on_probe(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* state = static_cast<TestHarness::State*>(data);
    g_autofree char* text = jsc_value_to_string(message);
    auto request = nlohmann::json::parse(text ? text : "", nullptr, false);
    if (!request.is_discarded() && request.value("op", "") == "screenshot" && request.contains("path")
        && request["path"].is_string() && state->window->web_view()) {
        take_screenshot(state->window->web_view(), message, reply, request["path"].get<std::string>());
        return TRUE;
    }
    std::string answer = to_json_text(run_probe(*state->window, request.is_discarded() ? nlohmann::json{} : request));
    g_autoptr(JSCValue) value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

} // namespace

void TestHarness::attach(Application& app, MainWindow& window)
{
    m_state->harness = this;
    m_state->window = &window;
    if (!m_options.key_file.empty())
        std::ofstream(m_options.key_file) << app.key().text();

    WebKitWebView* web_view = window.web_view();
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
    g_signal_connect(content, "script-message-with-reply-received::vesperTest", G_CALLBACK(on_probe), m_state.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vesperTest", nullptr);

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

    g_signal_connect(web_view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                         auto* self = static_cast<TestHarness*>(data);
                         if (event != WEBKIT_LOAD_FINISHED || self->m_state->loaded
                             || !is_app_page(webkit_web_view_get_uri(view)))
                             return;
                         self->m_state->loaded = true;
                         g_source_remove(self->m_state->startup_timer);
                         g_timeout_add_seconds(
                             static_cast<guint>(self->m_options.script_timeout_seconds),
                             [](gpointer data) -> gboolean {
                                 auto* self = static_cast<TestHarness*>(data);
                                 fail("the test script took longer than "
                                      + std::to_string(self->m_options.script_timeout_seconds) + " s");
                             },
                             self);
                         GVariantDict arguments;
                         g_variant_dict_init(&arguments, nullptr);
                         g_variant_dict_insert(&arguments, "testArgsText", "s", self->m_options.args_json.c_str());
                         std::string body = std::string(kPrelude) + "\n" + self->m_options.script;
                         webkit_web_view_call_async_javascript_function(
                             view, body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments),
                             nullptr, "vesper-test.js", nullptr,
                             [](GObject* source, GAsyncResult* result, gpointer data) {
                                 auto* self = static_cast<TestHarness*>(data);
                                 g_autoptr(GError) error = nullptr;
                                 g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
                                     WEBKIT_WEB_VIEW(source), result, &error);
                                 if (!value) {
                                     print_line("ERROR", error ? error->message : "unknown error");
                                     self->m_exit_status = 4;
                                 } else {
                                     g_autofree char* json = jsc_value_to_json(value, 0);
                                     print_line("RESULT", json ? json : "null");
                                     self->m_exit_status = 0;
                                 }
                                 gtk_main_quit();
                             },
                             self);
                     }),
                     this);
}

} // namespace vesper::shell
