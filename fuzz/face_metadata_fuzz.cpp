// FaceMetadata files of face_cache and saved_faces, and the record as the
// page sends it. A record that reads writes back, in both written forms, to
// text that reads to the same record.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "core/json_doc.h"
#include "modules/cache/face_metadata.h"

using namespace vesper;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);

    if (auto record = face_metadata_from_file_text(text)) {
        auto pretty = face_metadata_from_file_text(face_metadata_pretty(*record));
        FUZZ_CHECK(pretty);
        FUZZ_CHECK(*pretty == *record);
        auto compact = face_metadata_from_file_text(face_metadata_compact(*record));
        FUZZ_CHECK(compact);
        FUZZ_CHECK(*compact == *record);
    }

    // The command argument form: the same reader on the bridge's parse.
    if (auto doc = parse_json_doc(text, {.max_depth = 128})) {
        auto record = face_metadata_from_json(JsonView::root(*doc));
        if (!record)
            FUZZ_CHECK(!record.error().empty());
    }
    return 0;
}
