// MessagePack replies of the player services, through both decoders. The
// JSON decoder is the stricter one: what it reads, the value decoder reads
// too, and its value writes to JSON text that reads back the same (when it
// nests no deeper than the JSON reader allows).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "core/json_doc.h"
#include "core/msgpack.h"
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
    const auto bytes = fuzz::as_text(data, size);
    auto value = mpack::decode_value(bytes);
    if (value) {
        const msgpack::object& root = value->get();
        // The lookups the player replies go through.
        for (const char* name : {"code", "result", "shot_img", "data", ""})
            if (root.type == msgpack::type::MAP)
                (void)mpack::find_entry(root, name);
    }

    auto json = mpack::decode_json(bytes);
    if (!json)
        return 0;
    FUZZ_CHECK(value);
    // Read back as JSON text, within the JSON reader's own nesting limit.
    auto again = parse_json_doc(to_json_text(*json));
    if (depth_of(*json) > kMaxJsonDepth) {
        FUZZ_CHECK(!again);
        return 0;
    }
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->value == *json);
    return 0;
}
