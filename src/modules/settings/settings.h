#pragma once
// The user's settings: one record stored as TOML in config.toml.
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/json_doc.h"

namespace vesper {

class AppContext;

struct CacheSettings {
    bool clear_cache = false;
    std::uint32_t cache_size_limit_mb = 500;
    bool offline_save_face_codes = false;

    bool operator==(const CacheSettings&) const = default;
};

struct GeneralSettings {
    bool dense_mode = false;

    bool operator==(const GeneralSettings&) const = default;
};

struct AppSettings {
    CacheSettings cache;
    GeneralSettings general;

    bool operator==(const AppSettings&) const = default;
};

// The file's exact text for a record.
std::string settings_to_toml(const AppSettings& settings);
// Reads TOML text by the reading rules; the error is the reader's whole text.
Expected<AppSettings, std::string> settings_from_toml(std::string_view text);

// The JSON form's text, keys in declaration order.
std::string settings_json_text(const AppSettings& settings);
// Reads the JSON form; the error is the reason alone.
Expected<AppSettings, std::string> settings_from_json(const nlohmann::json& value);
Expected<AppSettings, std::string> settings_from_json(const JsonView& value);

Result<std::filesystem::path> settings_path(AppContext& app);
Result<AppSettings> load_settings(AppContext& app);
Result<void> save_settings(AppContext& app, const AppSettings& settings);

} // namespace vesper
