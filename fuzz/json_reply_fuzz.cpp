// JSON texts as the game services answer them: parsed without a depth limit
// and with the reply reader's limit. A text that parses writes back to an
// equal value, and a limit only ever refuses more.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "fuzz_support.h"
#include "core/json_doc.h"
#include "core/text.h"

using namespace vesper;

namespace {

std::size_t depth_of(const nlohmann::json& value)
{
    if (!value.is_structured())
        return 0;
    std::size_t deepest = 0;
    for (const auto& element : value)
        deepest = std::max(deepest, depth_of(element));
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);
    auto free_doc = parse_json_doc(text);
    for (std::size_t limit : {std::size_t(1), std::size_t(2), std::size_t(16), std::size_t(128)}) {
        auto limited = parse_json_doc(text, {.max_depth = limit});
        if (limited) {
            FUZZ_CHECK(free_doc);
            FUZZ_CHECK(limited->value == free_doc->value);
            FUZZ_CHECK(depth_of(limited->value) <= limit);
        } else if (free_doc) {
            FUZZ_CHECK(depth_of(free_doc->value) > limit);
        }
    }
    if (!free_doc)
        return 0;

    // Written back and read again, the value is the same.
    auto again = parse_json_doc(to_json_text(free_doc->value));
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->value == free_doc->value);
    FUZZ_CHECK(again->duplicates.empty());

    // Every duplicate-key entry is keyed by a well-formed JSON pointer (the
    // constructor throws on a bad escape).
    for (const auto& [pointer, keys] : free_doc->duplicates) {
        FUZZ_CHECK(!keys.empty());
        (void)nlohmann::json::json_pointer(pointer);
    }
    (void)describe_json_value(free_doc->value);
    return 0;
}
