#include "shell/bridge.h"

#include <atomic>
#include <deque>
#include <map>
#include <vector>
#include <exception>
#include <optional>

#include <asio/post.hpp>

#include "core/text.h"
#include "platform/app_context.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/runtime.h"
#include "shell/application.h"
#include "shell/page_scripts.h"
#include "shell/window.h"

namespace vesper::shell {

namespace {

constexpr const char* kLogTarget = "vesper_lib::shell::bridge";
// Argument texts up to this size are read at once on the main thread;
// larger ones on the blocking pool, so that the window never waits for them.
constexpr std::size_t kInlineParseLimit = 1 << 20;
// Nesting is bounded so that hostile input cannot exhaust the stack.
constexpr JsonParseOptions kArgsParse{.max_depth = 128};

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
// on the main thread (at once when given there). A call dropped unanswered
// is rejected, never left hanging.
class BridgeResponder final : public Responder {
public:
    BridgeResponder(WebKitScriptMessageReply* reply, JSCContext* context, std::string name, std::thread::id main_thread)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(JSC_CONTEXT(g_object_ref(context)))
        , m_name(std::move(name))
        , m_main_thread(main_thread)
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
        auto answer = [target, context](const std::string& text) {
            return_text(target, context, text);
            webkit_script_message_reply_unref(target);
            g_object_unref(context);
        };
        if (std::this_thread::get_id() == m_main_thread)
            answer(wire_text(reply));
        else
            post_to_main([answer, text = wire_text(reply)] { answer(text); });
    }

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    std::string m_name;
    std::thread::id m_main_thread;
    std::atomic<bool> m_answered{false};
};

struct PendingCall {
    std::string name;
    std::shared_ptr<BridgeResponder> responder;
    // Set, on the main thread, once the argument text has been read.
    std::optional<Expected<JsonDoc, std::string>> args;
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

// The argument text as UTF-8, shared so that a large one can be read on
// another thread without a copy.
using ArgsText = std::shared_ptr<GBytes>;

ArgsText args_property(JSCValue* object)
{
    g_autoptr(JSCValue) value = jsc_value_object_get_property(object, "args");
    if (!value || !jsc_value_is_string(value))
        return nullptr;
    return ArgsText(jsc_value_to_string_as_bytes(value), g_bytes_unref);
}

std::string_view view_of(const ArgsText& text)
{
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
    return {data ? data : "", size};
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

// Hands one call whose arguments have been read to the application.
void route_call(Application& app, PendingCall call)
{
    auto& args = *call.args;
    if (!args || !args->value.is_object()) {
        LOG_WARN(kLogTarget, "Refused command {}: its arguments are not a JSON object", loggable(call.name));
        call.responder->respond(Reply::rejection("invalid args for command " + call.name
                                                 + ": the arguments must be a JSON object"));
        // A large argument tree takes a while to free; not on the main thread.
        asio::post(app.context().runtime().blocking_pool(), [args = std::move(args)] {});
        return;
    }
    app.route(std::move(call.name), std::move(*args), std::move(call.responder));
}

} // namespace

struct Bridge::Queue {
    Application* app;
    std::deque<std::shared_ptr<PendingCall>> calls;
    // Argument texts arriving in parts, by part id.
    std::map<std::string, std::vector<ArgsText>> parts;

    void drain()
    {
        while (app && !calls.empty() && calls.front()->args) {
            auto call = std::move(calls.front());
            calls.pop_front();
            route_call(*app, std::move(*call));
        }
    }
};

Bridge::Bridge(WebKitUserContentManager* content, Application& app)
    : m_content(content)
    , m_app(app)
    , m_main_thread(std::this_thread::get_id())
    , m_queue(std::make_shared<Queue>(Queue{&app, {}, {}}))
{
    m_signal = g_signal_connect(content, "script-message-with-reply-received::vesper", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
}

Bridge::~Bridge()
{
    m_queue->app = nullptr;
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
    std::optional<std::string> key, name;
    ArgsText args_text;
    if (jsc_value_is_object(message)) {
        key = string_property(message, "key");
        name = string_property(message, "cmd");
        args_text = args_property(message);
    }
    // The key is never written anywhere, also not when it is wrong.
    if (!key || !m_app.key().matches(*key)) {
        LOG_WARN(kLogTarget, "Refused a command call without a valid invoke key");
        refuse(reply, context, "Command call refused: the invoke key is missing or wrong");
        return;
    }
    auto part = jsc_value_is_object(message) ? string_property(message, "part") : std::nullopt;
    if (!args_text || (!name && !part)) {
        refuse(reply, context, "Command call refused: the message is not a command call");
        return;
    }
    if (!name) {
        m_queue->parts[*part].push_back(std::move(args_text));
        return_text(reply, context, "1null");
        return;
    }
    std::vector<ArgsText> texts;
    if (part) {
        if (auto it = m_queue->parts.find(*part); it != m_queue->parts.end()) {
            texts = std::move(it->second);
            m_queue->parts.erase(it);
        }
    }
    texts.push_back(std::move(args_text));

    auto responder = std::make_shared<BridgeResponder>(reply, context, *name, m_main_thread);
    auto call = std::make_shared<PendingCall>(PendingCall{std::move(*name), std::move(responder), std::nullopt});
    if (texts.size() == 1 && view_of(texts.front()).size() <= kInlineParseLimit) {
        call->args = parse_json_doc(view_of(texts.front()), kArgsParse);
        if (m_queue->calls.empty())
            route_call(m_app, std::move(*call));
        else
            m_queue->calls.push_back(std::move(call));
        return;
    }
    m_queue->calls.push_back(call);
    asio::post(m_app.context().runtime().blocking_pool(), [queue = m_queue, call, texts = std::move(texts)]() mutable {
        auto parsed = std::make_shared<Expected<JsonDoc, std::string>>(unexpected(std::string("out of memory")));
        try {
            std::string text;
            for (const auto& piece : texts)
                text += view_of(piece);
            texts.clear();
            *parsed = parse_json_doc(text, kArgsParse);
        } catch (const std::exception&) {
        }
        post_to_main([queue, call, parsed] {
            call->args = std::move(*parsed);
            queue->drain();
        });
    });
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
