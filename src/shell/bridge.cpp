#include "shell/bridge.h"

#include <atomic>
#include <exception>

#include "lib/text.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "shell/application.h"
#include "shell/page_scripts.h"
#include "shell/window.h"

namespace vesper::shell {

namespace {

constexpr const char* kLogTarget = "vesper_lib::shell::bridge";

// The reply's wire form: "1" or "0" followed by the answer's JSON.
std::string wire_text(const Reply& reply)
{
    std::string text;
    text.reserve(reply.json.size() + 1);
    text.push_back(reply.ok ? '1' : '0');
    text += reply.json;
    return text;
}

void return_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text)
{
    g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
    g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(context, bytes);
    webkit_script_message_reply_return_value(reply, value);
}

// Answers one call once, from any thread; the answer is handed to the page
// on the main thread. A call dropped unanswered is rejected, never left hanging.
class BridgeResponder final : public Responder {
public:
    BridgeResponder(WebKitScriptMessageReply* reply, JSCContext* context, std::string name)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(JSC_CONTEXT(g_object_ref(context)))
        , m_name(std::move(name))
    {
    }

    ~BridgeResponder() override
    {
        if (!m_answered.exchange(true))
            deliver(Reply::rejection("Command " + m_name + " ended without an answer"));
    }

    void respond(Reply reply) override
    {
        if (m_answered.exchange(true))
            return;
        deliver(std::move(reply));
    }

private:
    void deliver(Reply reply)
    {
        WebKitScriptMessageReply* target = m_reply;
        JSCContext* context = m_context;
        post_to_main([target, context, text = wire_text(reply)] {
            return_text(target, context, text);
            webkit_script_message_reply_unref(target);
            g_object_unref(context);
        });
    }

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    std::string m_name;
    std::atomic<bool> m_answered{false};
};

// A string property of the message object, or nothing.
std::optional<std::string> string_property(JSCValue* object, const char* name)
{
    g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
    if (!value || !jsc_value_is_string(value))
        return std::nullopt;
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data ? data : "", size);
}

void refuse(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text)
{
    return_text(reply, context, wire_text(Reply::rejection(text)));
}

// A name fit for a log record: short and quoted.
std::string loggable(const std::string& name)
{
    return quote_text(name.size() > 80 ? name.substr(0, 80) + "..." : name);
}

} // namespace

Bridge::Bridge(WebKitUserContentManager* content, Application& app)
    : m_content(content)
    , m_app(app)
{
    m_signal = g_signal_connect(content, "script-message-with-reply-received::vesper", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
}

Bridge::~Bridge()
{
    webkit_user_content_manager_unregister_script_message_handler(m_content, kBridgeHandler);
    g_signal_handler_disconnect(m_content, m_signal);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self)
{
    try {
        static_cast<Bridge*>(self)->receive(message, reply);
    } catch (const std::exception& e) {
        LOG_ERROR(kLogTarget, "A command call failed in the shell: {}", e.what());
        refuse(reply, jsc_value_get_context(message), "the shell failed to handle the command call");
    } catch (...) {
        refuse(reply, jsc_value_get_context(message), "the shell failed to handle the command call");
    }
    return TRUE;
}

void Bridge::receive(JSCValue* message, WebKitScriptMessageReply* reply)
{
    JSCContext* context = jsc_value_get_context(message);
    MainWindow* window = m_app.window();
    const char* uri = window && window->web_view() ? webkit_web_view_get_uri(window->web_view()) : nullptr;
    if (!is_app_page(uri)) {
        LOG_WARN(kLogTarget, "Refused a command call from outside the application's page");
        refuse(reply, context, "Command call refused: it does not come from the application's page");
        return;
    }
    std::optional<std::string> key, name, args_text;
    if (jsc_value_is_object(message)) {
        key = string_property(message, "key");
        name = string_property(message, "cmd");
        args_text = string_property(message, "args");
    }
    // The key is never written anywhere, also not when it is wrong.
    if (!key || !m_app.key().matches(*key)) {
        LOG_WARN(kLogTarget, "Refused a command call without a valid invoke key");
        refuse(reply, context, "Command call refused: the invoke key is missing or wrong");
        return;
    }
    if (!name || !args_text) {
        refuse(reply, context, "Command call refused: the message is not a command call");
        return;
    }
    // Nesting is bounded so that hostile input cannot exhaust the stack.
    auto args = parse_json_doc(*args_text, {.max_depth = 128});
    if (!args || !args->value.is_object()) {
        LOG_WARN(kLogTarget, "Refused command {}: its arguments are not a JSON object", loggable(*name));
        refuse(reply, context, "invalid args for command " + *name + ": the arguments must be a JSON object");
        return;
    }
    auto responder = std::make_shared<BridgeResponder>(reply, context, *name);
    m_app.route(std::move(*name), std::move(*args), std::move(responder));
}

std::string bridge_script(const InvokeKey& key)
{
    std::string script(scripts::bridge_script());
    constexpr std::string_view placeholder = "__VESPER_INVOKE_KEY__";
    auto at = script.find(placeholder);
    script.replace(at, placeholder.size(), to_json_text(nlohmann::json(key.text())));
    return script;
}

} // namespace vesper::shell
