#pragma once
// The application's directories, resolved by the desktop's rules.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace vesper {

inline constexpr const char* kAppIdentifier = "com.brindle.zephra-face-converter";
inline constexpr const char* kProductName = "Vesper";

class Paths {
public:
    // Reads the environment and the executable's location once.
    static Paths from_environment();

    // $XDG_DATA_HOME (when absolute) or ~/.local/share, joined with the identifier.
    Expected<std::filesystem::path, std::string> app_local_data_dir() const;
    // $XDG_CACHE_HOME (when absolute) or ~/.cache, joined with the identifier:
    // the web engine's cache.
    Expected<std::filesystem::path, std::string> app_cache_dir() const;
    // The application-local-data directory joined with "logs".
    Expected<std::filesystem::path, std::string> log_dir() const;
    // Where resources/fonts/... lie: the build output folder, ../lib/Vesper
    // beside the executable's folder, $APPDIR/usr/lib/Vesper, or /usr/lib/Vesper.
    Expected<std::filesystem::path, std::string> resource_dir() const;

    // For tests: explicit values.
    static Paths make(std::filesystem::path data_home, std::filesystem::path exe_dir, std::string appdir = {});

private:
    std::filesystem::path m_data_home; // empty: unknown
    std::filesystem::path m_cache_home; // empty: unknown
    std::filesystem::path m_exe_dir;   // empty: unknown
    std::string m_appdir;
};

} // namespace vesper
