#pragma once
// The favourites: saved_faces/{stem}_{timestamp}.json, one file per save.
#include <string>
#include <vector>

#include "core/app_error.h"
#include "modules/cache/face_metadata.h"

namespace vesper {

class AppContext;

// "Saved favorite to {path}"
Result<std::string> save_favorite(AppContext& app, FaceMetadata record);

// Every record in saved_faces, in listing order; none without the folder.
Result<std::vector<FaceMetadata>> get_all_favorites(AppContext& app);

// Deletes the first file in listing order whose record has this face code:
// "Removed successfully".
Result<std::string> remove_favorite(AppContext& app, const std::string& face_code);

} // namespace vesper
