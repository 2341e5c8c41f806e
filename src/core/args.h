#pragma once
// Reading a command's arguments, in table order, each by its key. The first
// argument that is missing or does not read ends the call with
// "invalid args `{key}` for command `{name}`: {reason}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/json_doc.h"

namespace vesper {

class ArgReader {
public:
    ArgReader(std::string_view command, const JsonDoc& args) : m_command(command), m_args(args) {}

    std::optional<std::string> text(const std::string& key);
    std::optional<std::int32_t> i32(const std::string& key);
    // Any JSON value, null included; it lives as long as the arguments.
    std::optional<JsonView> any(const std::string& key);

    // A record argument whose reader takes the view and gives Expected<T, std::string>.
    template <class T, class Read>
    std::optional<T> read_as(const std::string& key, Read&& read)
    {
        auto view = find(key);
        if (!view)
            return std::nullopt;
        auto result = read(*view);
        if (!result) {
            fail(key, std::move(result).error());
            return std::nullopt;
        }
        return std::move(result).value();
    }

    // The rejection of the first failed argument.
    Reply rejection() const { return Reply::rejection(m_error); }
    const std::string& error_text() const { return m_error; }

private:
    std::optional<JsonView> find(const std::string& key);
    void fail(const std::string& key, const std::string& reason);

    std::string m_command;
    const JsonDoc& m_args;
    std::string m_error;
};

// A call of `name` whose arguments are the JSON text `text`, as the window
// and the command-line runner hand it to the dispatcher: the argument object,
// or, when the text does not read as one, the refusal
// "invalid args for command `{name}`: {reason}" (nesting deeper than
// kArgsMaxDepth, not valid JSON or UTF-16, not an object).
CommandCall read_command_call(std::string name, std::string_view text, std::shared_ptr<Responder> responder);
inline constexpr std::size_t kArgsMaxDepth = 128;

// "invalid args `{}` for command `{}`: {}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "invalid type: {found}, expected {expected}"
std::string invalid_type_reason(const nlohmann::json& found, std::string_view expected);
std::string invalid_type_reason(const JsonView& found, std::string_view expected);

} // namespace vesper
