// JSON texts as the game services answer them, read with the reply reader's
// limit and with smaller ones. A smaller limit only ever refuses more; a text
// that parses writes back to an equal value; every duplicate-key record
// belongs to an object of the value, and a copy of the document keeps them.
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "core/json_doc.h"
#include "core/text.h"

using namespace vesper;
using json = nlohmann::json;

namespace {

std::size_t depth_of(const json& value)
{
    if (!value.is_structured())
        return 0;
    std::size_t deepest = 0;
    for (const auto& element : value)
        deepest = std::max(deepest, depth_of(element));
    return deepest + 1;
}

std::set<const json::object_t*> objects_of(const json& root)
{
    std::set<const json::object_t*> objects;
    std::vector<const json*> pending{&root};
    while (!pending.empty()) {
        const json* v = pending.back();
        pending.pop_back();
        if (const auto* object = v->get_ptr<const json::object_t*>())
            objects.insert(object);
        if (v->is_structured())
            for (const auto& child : *v)
                pending.push_back(&child);
    }
    return objects;
}

// The duplicate keys seen through views of a and of b agree everywhere.
bool same_duplicates(const JsonDoc& a, const JsonDoc& b)
{
    std::vector<std::pair<JsonView, JsonView>> pending{{JsonView::root(a), JsonView::root(b)}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x.duplicate_keys() != y.duplicate_keys())
            return false;
        if (x.value().is_object())
            for (auto it = x.value().begin(); it != x.value().end(); ++it)
                pending.push_back({x.member(it.key()), y.member(it.key())});
        else if (x.value().is_array())
            for (std::size_t i = 0; i < x.value().size(); ++i)
                pending.push_back({x.element(i), y.element(i)});
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);
    auto doc = parse_json_doc(text);
    for (std::size_t limit : {std::size_t(1), std::size_t(2), std::size_t(16), std::size_t(127)}) {
        auto limited = parse_json_doc(text, {.max_depth = limit});
        if (limited) {
            FUZZ_CHECK(doc);
            FUZZ_CHECK(limited->value == doc->value);
            FUZZ_CHECK(depth_of(limited->value) <= limit);
        } else if (doc) {
            FUZZ_CHECK(depth_of(doc->value) > limit);
        }
    }
    // No limit above the reader's own.
    auto unlimited = parse_json_doc(text, {.max_depth = 0});
    FUZZ_CHECK(bool(unlimited) == bool(doc));
    if (!doc)
        return 0;
    FUZZ_CHECK(depth_of(doc->value) <= kMaxJsonDepth);

    // Written back and read again, the value is the same.
    auto again = parse_json_doc(to_json_text(doc->value));
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->value == doc->value);
    FUZZ_CHECK(again->duplicates.empty());

    const auto objects = objects_of(doc->value);
    for (const auto& [object, keys] : doc->duplicates) {
        FUZZ_CHECK(!keys.empty());
        FUZZ_CHECK(objects.count(object) == 1);
        // The last of a repeated key's values is the one kept.
        for (const auto& key : keys)
            FUZZ_CHECK(object->count(key) == 1);
    }
    JsonDoc copy = *doc;
    FUZZ_CHECK(copy.value == doc->value);
    FUZZ_CHECK(copy.duplicates.size() == doc->duplicates.size());
    FUZZ_CHECK(same_duplicates(*doc, copy));
    (void)describe_json_value(doc->value);
    return 0;
}
