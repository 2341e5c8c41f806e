#pragma once
// checklist_prefs.json: the Checklist page's document, stored whole with the
// keys of its objects sorted.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/json_doc.h"

namespace vesper {

class AppContext;

// The document answered while no file exists.
nlohmann::json default_checklist_prefs();

// The file's path; creates the application-local-data directory.
Result<std::filesystem::path> checklist_prefs_path(AppContext& app);

// The JSON text of the stored document (as the generic value prints it), or
// of the default one when there is no file.
Result<std::string> load_checklist_prefs(AppContext& app);

// Replaces the file with the document, pretty, without a final line feed.
Result<void> save_checklist_prefs(AppContext& app, const JsonView& prefs);

} // namespace vesper
