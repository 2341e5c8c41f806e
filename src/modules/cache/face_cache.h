#pragma once
// The offline face cache: face_cache/{stem}.json, one file per plan id,
// written only while the offline setting is on.
#include <optional>
#include <string>

#include "core/app_error.h"
#include "modules/cache/face_metadata.h"

namespace vesper {

class AppContext;

// "Cached to {path}", or "Offline cache is disabled in settings" with nothing written.
Result<std::string> save_face_to_cache(AppContext& app, FaceMetadata record);

// The stored record, or nothing for a missing, unreadable or unparsable file.
Result<std::optional<FaceMetadata>> get_face_from_cache(AppContext& app, const std::string& plan_id);

} // namespace vesper
