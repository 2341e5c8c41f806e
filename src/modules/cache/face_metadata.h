#pragma once
// FaceMetadata, the record of one saved face preset, with its reading rules
// and its two written forms.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_doc.h"
#include "core/result.h"

namespace vesper {

struct FaceMetadata {
    std::string plan_id;
    std::string author_name;
    std::string face_code;
    std::string image_url;
    std::uint64_t timestamp = 0; // UNIX seconds; 0 when not set

    bool operator==(const FaceMetadata&) const = default;
};

// Reads a record from an object of the five keys (unknown keys skipped,
// timestamp optional) or an array of four or five values; the error is the reason.
Expected<FaceMetadata, std::string> face_metadata_from_json(const JsonView& view);

// Reads the text of a record file: one value, white space around it, at most
// 128 levels of nesting.
Expected<FaceMetadata, std::string> face_metadata_from_file_text(std::string_view text);

// One JSON object without white space, keys in field order.
std::string face_metadata_compact(const FaceMetadata& record);
// The file form: one field per line, two spaces of indent, no final line feed.
std::string face_metadata_pretty(const FaceMetadata& record);

} // namespace vesper
