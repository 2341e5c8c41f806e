#include "shell/bridge.h"

#include <atomic>
#include <deque>
#include <map>
#include <vector>
#include <exception>
#include <optional>

#include <asio/post.hpp>

#include "core/args.h"
#include "core/text.h"
#include "platform/app_context.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/runtime.h"
#include "shell/application.h"
#include "shell/outside_records.h"
#include "shell/page_scripts.h"
#include "shell/window.h"

namespace vesper::shell {

namespace {

constexpr const char* kLogTarget = "vesper_lib::shell::bridge";
// Argument texts up to this size are read at once on the main thread;
// larger ones on the blocking pool, so that the window never waits for them.
constexpr std::size_t kInlineParseLimit = 1 << 20;

// The reply's wire form: "1" or "0" followed by the answer's JSON.
std::string wire_text(const Reply& reply)
{
    std::string text;
    text.reserve(reply.json.size() + 1);
    text.push_back(reply.ok ? '1' : '0');
    text += reply.json;
    return text;
}

// The wire text travels as the reply's error message, which the engine hands
// over as text: a reply value would be a script value made in the engine's
// shared script context of this process, and values made there for answers
// given long after their message corrupt its heap under load. The bridge's
// world reads the answer back from the error. JSON text holds no NUL.
void return_text(WebKitScriptMessageReply* reply, const std::string& text)
{
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// Answers one call once, from any thread; the answer is handed to the page
// on the main thread (at once when given there). A call dropped unanswered
// is rejected, never left hanging.
class BridgeResponder final : public Responder {
public:
    BridgeResponder(WebKitScriptMessageReply* reply, std::string name, std::thread::id main_thread)
        : m_reply(webkit_script_message_reply_ref(reply))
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
        auto answer = [target](const std::string& text) {
            return_text(target, text);
            webkit_script_message_reply_unref(target);
        };
        if (std::this_thread::get_id() == m_main_thread)
            answer(wire_text(reply));
        else
            post_to_main([answer, text = wire_text(reply)] { answer(text); });
    }

    WebKitScriptMessageReply* m_reply;
    std::string m_name;
    std::thread::id m_main_thread;
    std::atomic<bool> m_answered{false};
};

struct PendingCall {
    // Set, on the main thread, once the argument text has been read.
    std::optional<CommandCall> call;
};

// The text of a string value, or nothing.
std::optional<std::string> string_of(JSCValue* value)
{
    if (!value || !jsc_value_is_string(value))
        return std::nullopt;
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data ? data : "", size);
}

// A string property of the message object, or nothing. An absent one is
// asked for without making a value of it.
std::optional<std::string> string_property(JSCValue* object, const char* name)
{
    if (!jsc_value_object_has_property(object, name))
        return std::nullopt;
    g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
    return string_of(value);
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

void refuse(WebKitScriptMessageReply* reply, const std::string& text)
{
    return_text(reply, wire_text(Reply::rejection(text)));
}

// The command name from the JSON text of its string. A name that is not
// valid UTF-16 (a lone surrogate) has no UTF-8 form: it is answered as not
// found at once, its text echoed as the page wrote it.
struct CommandName {
    std::optional<std::string> text;
    std::string not_found_json; // set when text is not
};

// Each escape of a lone surrogate in a JSON string literal, replaced by one
// of U+FFFD.
std::string without_lone_surrogates(std::string_view literal)
{
    auto unit_at = [&](std::size_t at) -> int {
        if (at + 6 > literal.size() || literal[at] != '\\' || literal[at + 1] != 'u')
            return -1;
        int unit = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const char c = literal[i];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    };
    std::string out;
    out.reserve(literal.size());
    for (std::size_t at = 0; at < literal.size();) {
        if (literal[at] != '\\' || at + 1 >= literal.size()) {
            out += literal[at++];
            continue;
        }
        const int unit = unit_at(at);
        if (unit < 0xD800 || unit > 0xDFFF) {
            out.append(literal.substr(at, 2));
            at += 2;
            continue;
        }
        const int next = unit_at(at + 6);
        if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            out.append(literal.substr(at, 12));
            at += 12;
            continue;
        }
        out += "\\ufffd";
        at += 6;
    }
    return out;
}

// The inside of a JSON string literal that holds printable ASCII alone, no
// escape among it; nothing for any other text.
std::optional<std::string> plain_literal(std::string_view literal)
{
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"')
        return std::nullopt;
    const std::string_view inside = literal.substr(1, literal.size() - 2);
    for (const char c : inside)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
            return std::nullopt;
    return std::string(inside);
}

std::optional<CommandName> command_name(std::string_view literal)
{
    if (auto text = plain_literal(literal))
        return CommandName{std::move(text), {}};
    auto read = [](std::string_view text) -> std::optional<std::string> {
        auto value = nlohmann::json::parse(text, nullptr, false);
        if (!value.is_string())
            return std::nullopt;
        return value.get<std::string>();
    };
    if (auto text = read(literal))
        return CommandName{std::move(text), {}};
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"'
        || !read(without_lone_surrogates(literal)))
        return std::nullopt;
    // Still a JSON string literal once its lone surrogates are replaced, so
    // its inside can stand inside another one.
    return CommandName{std::nullopt,
                       "\"Command " + std::string(literal.substr(1, literal.size() - 2)) + " not found\""};
}

// The length of a string value without converting it, or -1.
double string_length(JSCValue* value)
{
    if (!value || !jsc_value_is_string(value))
        return -1;
    g_autoptr(JSCValue) length = jsc_value_object_get_property(value, "length");
    return length && jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
}

} // namespace

struct Bridge::Queue {
    Application* app;
    std::deque<std::shared_ptr<PendingCall>> calls;
    // Argument texts arriving in parts, by part id.
    std::map<std::string, std::vector<ArgsText>> parts;

    void drain()
    {
        while (app && !calls.empty() && calls.front()->call) {
            auto pending = std::move(calls.front());
            calls.pop_front();
            app->route(std::move(*pending->call));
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
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, kBridgeWorld);
}

Bridge::~Bridge()
{
    m_queue->app = nullptr;
    webkit_user_content_manager_unregister_script_message_handler_in_world(m_content, kBridgeHandler, kBridgeWorld);
    g_signal_handler_disconnect(m_content, m_signal);
}

void Bridge::refuse_call(WebKitScriptMessageReply* reply, const char* record, const char* answer)
{
    record_outside(OutsideRecord::Bridge, record);
    refuse(reply, answer);
}

void Bridge::forget_page()
{
    // Parts of a text still arriving and calls waiting for their turn belong
    // to the page that sent them; a call whose arguments are still being read
    // finds itself no longer queued and is dropped, which rejects it.
    m_queue->parts.clear();
    m_queue->calls.clear();
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self)
{
    try {
        static_cast<Bridge*>(self)->receive(message, reply);
    } catch (const std::exception& e) {
        LOG_ERROR(kLogTarget, "A command call failed in the shell: {}", e.what());
        refuse(reply, "the shell failed to handle the command call");
    } catch (...) {
        refuse(reply, "the shell failed to handle the command call");
    }
    return TRUE;
}

void Bridge::receive(JSCValue* message, WebKitScriptMessageReply* reply)
{
    MainWindow* window = m_app.window();
    const char* uri = window && window->web_view() ? webkit_web_view_get_uri(window->web_view()) : nullptr;
    // The address is read anew for each call; only its check is not redone
    // while it stays the one last found to be the app's page.
    if (!uri || m_app_page_uri != uri) {
        if (!is_app_page(uri)) {
            refuse_call(reply, "Refused a command call from outside the application's page",
                        "Command call refused: it does not come from the application's page");
            return;
        }
        m_app_page_uri = uri;
    }
    // The key first, and nothing else of the message converted before it
    // matches; a key of the wrong length is not even converted. The key is
    // never written anywhere, also not when it is wrong.
    std::optional<std::string> key;
    if (jsc_value_is_object(message)) {
        g_autoptr(JSCValue) value = jsc_value_object_get_property(message, "key");
        if (string_length(value) == static_cast<double>(m_app.key().text().size()))
            key = string_of(value);
    }
    if (!key || !m_app.key().matches(*key)) {
        refuse_call(reply, "Refused a command call without a valid invoke key",
                    "Command call refused: the invoke key is missing or wrong");
        return;
    }
    auto name_text = string_property(message, "cmd");
    auto part = string_property(message, "part");
    ArgsText args_text = args_property(message);
    std::optional<CommandName> name;
    if (name_text) {
        name = command_name(*name_text);
        if (!name)
            name_text.reset();
    }
    if (!args_text || (!name_text && !part)) {
        refuse_call(reply, "Refused a message that is not a command call",
                    "Command call refused: the message is not a command call");
        return;
    }
    if (!name) {
        m_queue->parts[*part].push_back(std::move(args_text));
        return_text(reply, "1null");
        return;
    }
    std::vector<ArgsText> texts;
    if (part) {
        if (auto it = m_queue->parts.find(*part); it != m_queue->parts.end()) {
            texts = std::move(it->second);
            m_queue->parts.erase(it);
        }
    }
    if (!name->text) {
        return_text(reply, wire_text(Reply{false, std::move(name->not_found_json)}));
        if (!texts.empty())
            asio::post(m_app.context().runtime().blocking_pool(), [texts = std::move(texts)] {});
        return;
    }
    texts.push_back(std::move(args_text));

    auto responder = std::make_shared<BridgeResponder>(reply, *name->text, m_main_thread);
    if (texts.size() == 1 && view_of(texts.front()).size() <= kInlineParseLimit) {
        auto call = read_command_call(std::move(*name->text), view_of(texts.front()), std::move(responder));
        if (m_queue->calls.empty())
            m_app.route(std::move(call));
        else
            m_queue->calls.push_back(std::make_shared<PendingCall>(PendingCall{std::move(call)}));
        return;
    }
    auto pending = std::make_shared<PendingCall>();
    m_queue->calls.push_back(pending);
    asio::post(m_app.context().runtime().blocking_pool(),
               [queue = m_queue, pending, name = std::move(*name->text), responder = std::move(responder),
                texts = std::move(texts)]() mutable {
                   auto call = std::make_shared<CommandCall>(CommandCall{name, {}, responder, std::nullopt});
                   try {
                       std::string text;
                       for (const auto& piece : texts)
                           text += view_of(piece);
                       texts.clear();
                       *call = read_command_call(std::move(name), text, std::move(responder));
                   } catch (const std::exception&) {
                       call->refusal = "invalid args for command `" + call->name + "`: out of memory";
                   }
                   post_to_main([queue, pending, call] {
                       pending->call = std::move(*call);
                       queue->drain();
                   });
               });
}

std::string bridge_world_script(const InvokeKey& key)
{
    std::string script(scripts::bridge_world_script());
    constexpr std::string_view placeholder = "__VESPER_INVOKE_KEY__";
    auto at = script.find(placeholder);
    script.replace(at, placeholder.size(), to_json_text(nlohmann::json(key.text())));
    return script;
}

} // namespace vesper::shell
