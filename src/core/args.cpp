/*
 * Reads command arguments. read_command_call parses the argument text into a document, or records
 * a refusal when it is not an object. ArgReader then reads keys one at a time. It keeps only the
 * first failure as the error text, and once that is set every later read returns nothing without
 * looking.
 */
#include "core/args.h"

#include <limits>

#include <fmt/format.h>

namespace vesper {

namespace {

// A reason short enough for an answer: the reader's message without its
// library prefix, cut at a character boundary.
std::string short_reason(std::string_view reason)
{
    // Drops everything up to and including the first "] " of a message that carries the JSON
    // library's bracketed exception tag.
    if (reason.starts_with("[json.exception.")) {
        auto end = reason.find("] ");
        if (end != std::string_view::npos)
            reason.remove_prefix(end + 2);
    }
    constexpr std::size_t kMax = 200;
    if (reason.size() <= kMax)
        return std::string(reason);
    std::size_t cut = kMax;
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut falls on a lead byte. If a
    // two-byte character starts at byte 199, cut becomes 199 and that whole character is dropped.
    while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(reason.substr(0, cut)) + "...";
}

std::string kind_of(const JsonView& value)
{
    switch (value.kind()) {
    case JsonKind::String: return "string";
    // Arrays are called "sequence" and strings "string"; every other kind uses
    // describe_json_value.
    case JsonKind::Array: return "sequence";
    default: return describe_json_value(value);
    }
}

} // namespace

CommandCall read_command_call(std::string name, std::string_view text, std::shared_ptr<Responder> responder)
{
    // On refusal, args stays an empty document; the dispatcher decides whether the refusal is the
    // answer.
    CommandCall call{std::move(name), {}, std::move(responder), std::nullopt};
    auto refuse = [&](std::string_view reason) {
        call.refusal = fmt::format("invalid args for command `{}`: {}", call.name, short_reason(reason));
    };
    // The depth limit makes nesting beyond kArgsMaxDepth a parse error, which becomes the refusal
    // reason.
    auto parsed = parse_json_doc(text, {.max_depth = kArgsMaxDepth});
    if (!parsed)
        refuse(parsed.error());
    else if (!JsonView::root(*parsed).is_object())
        refuse(fmt::format("invalid type: {}, expected a JSON object", kind_of(JsonView::root(*parsed))));
    else
        call.args = std::move(*parsed);
    return call;
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string invalid_type_reason(const nlohmann::json& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::string invalid_type_reason(const JsonView& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::optional<JsonView> ArgReader::find(const std::string& key)
{
    // After the first failure nothing more is looked up, so that failure's text is the one kept.
    if (!m_error.empty())
        return std::nullopt;
    auto found = JsonView::root(m_args).find(key);
    if (!found)
        fail(key, fmt::format("command {} missing required key {}", m_command, key));
    return found;
}

void ArgReader::fail(const std::string& key, const std::string& reason)
{
    // Later failures are ignored; the first recorded one wins.
    if (m_error.empty())
        m_error = invalid_args_text(key, m_command, reason);
}

std::optional<std::string> ArgReader::text(const std::string& key)
{
    auto view = find(key);
    if (!view)
        return std::nullopt;
    if (!view->is_string()) {
        fail(key, invalid_type_reason(*view, "a string"));
        return std::nullopt;
    }
    // Copies the string so the result outlives the argument document.
    return std::string(view->string());
}

std::optional<std::int32_t> ArgReader::i32(const std::string& key)
{
    auto view = find(key);
    if (!view)
        return std::nullopt;
    const auto& v = *view;
    // An unsigned value is checked only against the upper bound. 3000000000 fails with "invalid
    // value: integer `3000000000`, expected i32".
    if (v.is_number_unsigned()) {
        auto n = v.unsigned_integer();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return static_cast<std::int32_t>(n);
        fail(key, fmt::format("invalid value: integer `{}`, expected i32", n));
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        auto n = v.integer();
        // A signed value must lie within both bounds; -5 passes.
        if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(n);
        fail(key, fmt::format("invalid value: integer `{}`, expected i32", n));
        return std::nullopt;
    }
    // Any other kind, including a non-integer number such as 1.5, fails as a type error.
    fail(key, invalid_type_reason(v, "i32"));
    return std::nullopt;
}

// No type check, so a null value counts as present.
std::optional<JsonView> ArgReader::any(const std::string& key) { return find(key); }

} // namespace vesper
