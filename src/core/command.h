#pragma once
// A command call as the dispatcher receives it, and its one answer.
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json_doc.h"
#include "core/text.h"

namespace vesper {

class AppContext;

// An answer: success or failure, each carrying a JSON text.
struct Reply {
    bool ok = true;
    std::string json = "null";

    static Reply null() { return {true, "null"}; }
    static Reply value(const nlohmann::json& v) { return {true, to_json_text(v)}; }
    static Reply value(const nlohmann::ordered_json& v) { return {true, to_json_text(v)}; }
    static Reply text(const std::string& s) { return {true, to_json_text(nlohmann::json(s))}; }
    static Reply boolean(bool b) { return {true, b ? "true" : "false"}; }
    // Already JSON text, written by the command.
    static Reply raw(std::string json_text) { return {true, std::move(json_text)}; }
    // A failed command: the error's display text as a JSON string.
    static Reply error(const AppError& e) { return {false, to_json_text(nlohmann::json(app_error_text(e)))}; }
    // A call refused before the command's work: the text as a JSON string.
    static Reply rejection(const std::string& text) { return {false, to_json_text(nlohmann::json(text))}; }
};

// Answers one call; respond() may be called from any thread, once.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void respond(Reply reply) = 0;
};

struct CommandCall {
    std::string name;
    // The argument object, with the duplicate keys its text held.
    JsonDoc args;
    std::shared_ptr<Responder> responder;
    // Set when the argument text did not read as an object: the answer the
    // call gets if its name is a command (an unknown name stays not found).
    std::optional<std::string> refusal;
};

// The work of one command, given its arguments.
using SyncCommand = Reply (*)(AppContext& app, const JsonDoc& args);
using TaskCommand = asio::awaitable<Reply> (*)(AppContext& app, JsonDoc args);

struct CommandEntry {
    const char* name;
    SyncCommand main = nullptr; // answered on the main thread inside the dispatcher
    TaskCommand task = nullptr; // run as a detached task on the runtime
};

} // namespace vesper
