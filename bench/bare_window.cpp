// The baseline for the start-up and bridge benchmarks: a bare GTK +
// WebKitGTK window of ours, with nothing of the program in it.
//   bare_window startup DIST_DIR
//       loads DIST_DIR/index.html (files read from disk as they are asked
//       for) and prints "PAINTED" after its first frame; then stays open.
//   bare_window bridge DIST_DIR SCRIPT.js ARGS-JSON ANSWER
//       loads the same page, then runs SCRIPT.js with `invoke` posting to a
//       script message handler that answers at once with ANSWER; prints
//       "RESULT <json>" and ends.
//   bare_window bridge-world DIST_DIR SCRIPT.js ARGS-JSON ANSWER
//       the same, but the handler exists only in a script world of its own,
//       which `invoke` reaches with text events on the window, as the
//       program's bridge does: what crossing the worlds costs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// State shared by every callback through its user-data pointer. args_json keeps "{}" unless a
// bridge mode sets it, and loaded makes the first finished load the only one that starts the
// measured work.
struct Bare {
    std::string mode;
    std::string dist;
    std::string script;
    std::string args_json = "{}";
    std::string answer;
    bool loaded = false;
};

// The page side of the bare bridge: the wire form of the program's bridge,
// without the key.
constexpr const char* kPrelude = R"js(
const testArgs = JSON.parse(testArgsText);
const handler = window.webkit.messageHandlers.bare;
const invoke = (cmd, args = {}) => handler.postMessage({ cmd: String(cmd), args: JSON.stringify(args) }).then((text) => {
    const value = JSON.parse(text.slice(1));
    if (text.charCodeAt(0) === 49) return value;
    throw value;
});
const probe = async () => ({});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
)js";

// The page world's half for bridge-world: "id:name\nargs" out, "id:r" +
// reply back.
constexpr const char* kWorldPrelude = R"js(
const testArgs = JSON.parse(testArgsText);
let lastId = 0;
const calls = Object.create(null);
window.addEventListener("bare-answer", (event) => {
    event.stopImmediatePropagation();
    const answer = event.detail;
    const idEnd = answer.indexOf(":");
    const id = answer.slice(0, idEnd);
    const call = calls[id];
    delete calls[id];
    const text = answer.slice(idEnd + 2);
    const value = JSON.parse(text.slice(1));
    if (text.charCodeAt(0) === 49) call.resolve(value);
    else call.reject(value);
}, true);
const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = String(++lastId);
    calls[id] = { resolve, reject };
    window.dispatchEvent(new CustomEvent("bare-call", { detail: id + ":" + JSON.stringify(String(cmd)) + "\n" + JSON.stringify(args), cancelable: true }));
});
const probe = async () => ({});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
)js";

// The isolated world's half: posts each call to the handler, which exists
// only in this world.
constexpr const char* kWorldScript = R"js(
(function () {
    const handler = window.webkit.messageHandlers.bare;
    window.addEventListener("bare-call", (event) => {
        event.stopImmediatePropagation();
        event.preventDefault();
        const call = event.detail;
        const idEnd = call.indexOf(":");
        const nameEnd = call.indexOf("\n", idEnd + 1);
        const id = call.slice(0, idEnd);
        const message = Object.create(null);
        message.cmd = call.slice(idEnd + 1, nameEnd);
        message.args = call.slice(nameEnd + 1);
        handler.postMessage(message).then((text) => {
            window.dispatchEvent(new CustomEvent("bare-answer", { detail: id + ":r" + text }));
        });
    }, true);
})();
)js";

// One name serves both for registering the message handler and for injecting kWorldScript, so in
// bridge-world the handler and the only script that posts to it share a world the page cannot see.
constexpr const char* kWorld = "bare-world";

// Chosen by suffix alone; any other file, such as ".json" or ".woff2", is served as
// application/octet-stream.
const char* content_type(std::string_view path)
{
    if (path.ends_with(".html"))
        return "text/html";
    if (path.ends_with(".js"))
        return "text/javascript";
    if (path.ends_with(".css"))
        return "text/css";
    if (path.ends_with(".svg"))
        return "image/svg+xml";
    if (path.ends_with(".png"))
        return "image/png";
    return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* bare = static_cast<Bare*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    gchar* contents = nullptr;
    gsize length = 0;
    // The path is appended to dist as it stands, so "/assets/a.js" with dist "/d" reads
    // "/d/assets/a.js". Any path containing "..", and any file that cannot be read, ends the
    // request with a not-found error.
    if (path.find("..") != std::string::npos
        || !g_file_get_contents((bare->dist + path).c_str(), &contents, &length, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_free as the destroy function hands the file's buffer to the stream, which frees it when
    // done; the unref after finishing drops only this function's reference.
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    // The type is taken from the path after the index mapping, so "/" is served as text/html.
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), content_type(path));
    g_object_unref(stream);
}

// Every message gets the same bare->answer string whatever its cmd and args, so the time measured
// is WebKit's round trip alone. The preludes treat an answer whose first character is '1' as
// success and parse the rest as JSON. Returning TRUE tells WebKit that the reply is taken care of.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* bare = static_cast<Bare*>(data);
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), bare->answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

// The script runs as the body of an async function, so it can await invoke. Its result decides the
// one line printed, and then the main loop quits and the process ends.
void run_script(WebKitWebView* view, Bare* bare)
{
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The preludes read the argument testArgsText and parse it, so ARGS-JSON reaches the script as
    // the object testArgs.
    g_variant_dict_insert(&arguments, "testArgsText", "s", bare->args_json.c_str());
    // The newline keeps the script's first line from joining the prelude's last.
    std::string body = std::string(bare->mode == "bridge-world" ? kWorldPrelude : kPrelude) + "\n" + bare->script;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments), nullptr, "bare.js",
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                // error may be null on failure; "unknown error" is printed then.
                std::printf("ERROR %s\n", error ? error->message : "unknown error");
                if (error)
                    g_error_free(error);
            } else {
                // An indent of 0 gives one-line JSON, so the whole result fits on the RESULT line
                // that the reader splits at newlines.
                char* json = jsc_value_to_json(value, 0);
                std::printf("RESULT %s\n", json ? json : "null");
                g_free(json);
                g_object_unref(value);
            }
            // stdout on a pipe is fully buffered; without the flush the line could be lost when
            // the main loop quits.
            std::fflush(stdout);
            gtk_main_quit();
        },
        nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* bare = static_cast<Bare*>(data);
    // load-changed fires for several events and could fire again on a later load; only the first
    // finished load does anything.
    if (event != WEBKIT_LOAD_FINISHED || bare->loaded)
        return;
    bare->loaded = true;
    if (bare->mode != "startup") {
        run_script(view, bare);
        return;
    }
    // The outer callback runs before the first frame is drawn; the inner one runs in the frame
    // after, so by then the first frame has been produced.
    static constexpr std::string_view frame =
        "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));";
    webkit_web_view_call_async_javascript_function(
        view, frame.data(), static_cast<gssize>(frame.size()), nullptr, nullptr, "bare.js", nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            // The result is discarded and PAINTED is printed even if the script failed. Startup
            // mode never quits, so the window stays until it is killed.
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value)
                g_object_unref(value);
            std::printf("PAINTED\n");
            std::fflush(stdout);
        },
        nullptr);
}

// A file that cannot be opened yields an empty script.
std::string read_text(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv)
{
    Bare bare;
    // startup needs at least DIST_DIR and ignores extra arguments; the bridge modes need exactly
    // five.
    if (argc >= 3 && std::string_view(argv[1]) == "startup") {
        bare.mode = "startup";
    } else if (argc == 6 && (std::string_view(argv[1]) == "bridge" || std::string_view(argv[1]) == "bridge-world")) {
        bare.mode = argv[1];
        bare.script = read_text(argv[3]);
        bare.args_json = argv[4];
        bare.answer = argv[5];
    } else {
        std::fprintf(stderr, "usage: bare_window startup DIST_DIR | bare_window bridge|bridge-world DIST_DIR SCRIPT.js "
                             "ARGS-JSON ANSWER\n");
        return 2;
    }
    // argv[2] is DIST_DIR in every mode.
    bare.dist = argv[2];
    gtk_init(nullptr, nullptr);

    WebKitWebContext* context = webkit_web_context_new();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    // &bare stays valid for every callback because main does not return until gtk_main ends.
    webkit_web_context_register_uri_scheme(context, "bare", on_request, &bare, nullptr);
    // The baseline only ever talks to loopback test servers, whose
    // certificates come from a test authority made for the run.
    webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(context),
                                                      WEBKIT_TLS_ERRORS_POLICY_IGNORE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The "::bare" detail connects this handler only to messages for the handler named "bare".
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), &bare);
    const bool in_world = bare.mode == "bridge-world";
    // In bridge mode the handler lives in the page's own world; in bridge-world only in kWorld, so
    // the page sees no window.webkit.messageHandlers.bare.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", in_world ? kWorld : nullptr);
    if (in_world) {
        // Injected at document start into the top frame, so the isolated world's bare-call
        // listener is in place before any page script can dispatch to it.
        WebKitUserScript* script = webkit_user_script_new_for_world(
            kWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
            nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    // The web context and content manager are construct properties, so the view is made through
    // g_object_new.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &bare);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A fixed undecorated 800x600 window keeps the painted area the same on every run.
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Closing the window also ends the main loop.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
