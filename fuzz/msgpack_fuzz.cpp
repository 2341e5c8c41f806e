// MessagePack replies of the player services, through the JSON text decoder
// and the entry finder. The text decoder is the stricter one: what it reads,
// the finder reads too, and its text reads back as JSON that prints the same
// (when it nests no deeper than the JSON reader allows).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "core/json_doc.h"
#include "core/msgpack.h"
#include "core/text.h"

using namespace vesper;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = fuzz::as_text(data, size);
    // The lookups the player replies go through.
    const std::vector<std::vector<std::string_view>> paths = {
        {"code"}, {"result"}, {"result", "shot_img"}, {"data", "id"}, {""}};
    bool found_all = true;
    for (const auto& path : paths)
        found_all = mpack::find_entry(bytes, path).has_value() && found_all;

    auto text = mpack::decode_json_text(bytes);
    auto member = mpack::decode_json_member_text(bytes, {"result", "base"});
    FUZZ_CHECK(text.has_value() == member.has_value());
    if (!text)
        return 0;
    FUZZ_CHECK(found_all);
    auto again = parse_json_doc(*text);
    if (!again)
        return 0; // deeper than the JSON reader's limit
    FUZZ_CHECK(to_json_text(JsonView::root(*again).to_json()) == *text);
    return 0;
}
