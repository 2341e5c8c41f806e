// The settings file (TOML) and the page's settings JSON. Whatever reads also
// writes back to text that reads to the same record.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "core/json_doc.h"
#include "modules/settings/settings.h"

using namespace vesper;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);

    if (auto settings = settings_from_toml(text)) {
        auto again = settings_from_toml(settings_to_toml(*settings));
        FUZZ_CHECK(again);
        FUZZ_CHECK(*again == *settings);
    } else {
        FUZZ_CHECK(!settings.error().empty());
    }

    if (auto doc = parse_json_doc(text, {.max_depth = 128})) {
        if (auto settings = settings_from_json(JsonView::root(*doc))) {
            FUZZ_CHECK(settings_from_json(JsonView::root(*doc).to_json()));
            auto again = settings_from_json(nlohmann::json::parse(settings_json_text(*settings)));
            FUZZ_CHECK(again);
            FUZZ_CHECK(*again == *settings);
        } else {
            FUZZ_CHECK(!settings.error().empty());
            // The compact reading fails as the generic one does, except that
            // it names a limit beyond 64 bits, which the generic value holds
            // as a float, by its text.
            auto generic = settings_from_json(JsonView::root(*doc).to_json());
            auto cache = JsonView::root(*doc).find("cache");
            auto limit = cache ? cache->find("cache_size_limit_mb") : std::nullopt;
            const bool wide = limit && limit->wide_integer();
            FUZZ_CHECK(!generic && (generic.error() == settings.error() || wide));
        }
    }
    return 0;
}
