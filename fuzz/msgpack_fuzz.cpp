// MessagePack replies of the player services, through both decoders. The
// JSON decoder is the stricter one: what it reads, the value decoder reads
// too, and its value writes to JSON text that reads back the same.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "core/json_doc.h"
#include "core/msgpack.h"
#include "core/text.h"

using namespace vesper;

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
    auto again = parse_json_doc(to_json_text(*json));
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->value == *json);
    return 0;
}
