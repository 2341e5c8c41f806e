// JSON texts as the game services answer them, read with the reply reader's
// limit and with smaller ones. A smaller limit only ever refuses more; the
// compact document reads as the generic value does (the same value, the
// same pretty text, the last of a repeated key found); every member stays
// in it, in text order; a copy reads the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "core/json_doc.h"
#include "core/text.h"

using namespace vesper;
using json = nlohmann::json;

namespace {

// The nesting of a value, counted no further than `cap` levels.
std::size_t depth_of(const json& value, std::size_t cap = kMaxJsonDepth + 1)
{
    if (!value.is_structured() || cap == 0)
        return 0;
    std::size_t deepest = 0;
    for (const auto& element : value)
        deepest = std::max(deepest, depth_of(element, cap - 1));
    return deepest + 1;
}

// Walks the view beside the generic value that the same text gives.
void check_view(const JsonView& view, const json& value)
{
    FUZZ_CHECK(view.shallow().type() == value.type());
    if (view.is_array()) {
        FUZZ_CHECK(view.size() == value.size());
        std::size_t i = 0;
        for (const JsonView element : view.elements())
            check_view(element, value[i++]);
        FUZZ_CHECK(i == value.size());
    } else if (view.is_object()) {
        std::size_t members = 0;
        for (const auto& member : view.members()) {
            ++members;
            FUZZ_CHECK(value.contains(std::string(member.key)));
        }
        FUZZ_CHECK(members == view.size());
        const auto sorted = view.sorted_members();
        FUZZ_CHECK(sorted.size() == value.size());
        std::size_t i = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++i) {
            FUZZ_CHECK(sorted[i].key == it.key());
            check_view(sorted[i].value, it.value());
            // A lookup walks the object: a few of them.
            if (i < 8)
                FUZZ_CHECK(view.find(it.key())->to_json() == it.value());
        }
    } else {
        FUZZ_CHECK(view.shallow() == value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);
    auto doc = parse_json_doc(text);
    const json generic = json::parse(text, nullptr, false);
    const std::size_t depth = generic.is_discarded() ? 0 : depth_of(generic);
    FUZZ_CHECK(bool(doc) == (!generic.is_discarded() && depth <= kMaxJsonDepth));
    for (std::size_t limit : {std::size_t(1), std::size_t(2), std::size_t(16), std::size_t(127)}) {
        auto limited = parse_json_doc(text, {.max_depth = limit});
        FUZZ_CHECK(bool(limited) == (doc && depth <= limit));
    }
    // No limit above the reader's own.
    auto unlimited = parse_json_doc(text, {.max_depth = 0});
    FUZZ_CHECK(bool(unlimited) == bool(doc));
    if (!doc)
        return 0;
    const auto root = JsonView::root(*doc);
    FUZZ_CHECK(root.to_json() == generic);
    check_view(root, generic);
    FUZZ_CHECK(pretty_json_text(root, std::size_t(1) << 30)
               == generic.dump(2, ' ', false, json::error_handler_t::replace));

    // Written back and read again, the value is the same.
    auto again = parse_json_doc(to_json_text(generic));
    FUZZ_CHECK(again);
    FUZZ_CHECK(JsonView::root(*again).to_json() == generic);

    const JsonDoc copy = *doc;
    FUZZ_CHECK(JsonView::root(copy).to_json() == generic);
    (void)describe_json_value(root);
    return 0;
}
