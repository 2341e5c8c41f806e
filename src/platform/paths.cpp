/*
 * Resolves the directories the application uses from the environment: per-user data and cache
 * homes following XDG rules, the executable's folder, and an optional APPDIR. `from_environment`
 * reads these once. `make` takes given values and leaves the cache home empty, so `app_cache_dir`
 * then fails. Accessors report "unknown path" when the base they need is empty. `resource_dir`
 * tries the build output folder, then an installed lib folder beside the executable, then APPDIR,
 * then /usr/lib.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "build_config.h"

namespace vesper {

namespace fs = std::filesystem;

namespace {

// A non-empty HOME wins; otherwise the password database is used, and an empty path comes back
// when both fail.
fs::path home_dir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    struct passwd pwd;
    struct passwd* result = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 with a null `result` when the user has no entry, so both are checked.
    if (getpwuid_r(getuid(), &pwd, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

// $VARIABLE when it is an absolute path, else `fallback` below the home folder.
fs::path xdg_home(const char* variable, const fs::path& fallback)
{
    // A relative value is ignored. With XDG_DATA_HOME=data, the result is $HOME/.local/share.
    if (const char* xdg = std::getenv(variable); xdg && *xdg) {
        fs::path p(xdg);
        if (p.is_absolute())
            return p;
    }
    auto home = home_dir();
    if (home.empty())
        return {};
    return home / fallback;
}

fs::path exe_dir()
{
    std::error_code ec;
    // Linux-only; any error, such as /proc missing, gives an empty path, which `resource_dir`
    // reports as unknown.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path();
}

} // namespace

Paths Paths::from_environment()
{
    Paths paths;
    paths.m_data_home = xdg_home("XDG_DATA_HOME", fs::path(".local") / "share");
    paths.m_cache_home = xdg_home("XDG_CACHE_HOME", ".cache");
    paths.m_exe_dir = exe_dir();
    // An empty APPDIR leaves `m_appdir` empty, so `resource_dir` skips it.
    if (const char* appdir = std::getenv("APPDIR"))
        paths.m_appdir = appdir;
    return paths;
}

Paths Paths::make(fs::path data_home, fs::path exe_dir, std::string appdir)
{
    Paths paths;
    paths.m_data_home = std::move(data_home);
    paths.m_exe_dir = std::move(exe_dir);
    paths.m_appdir = std::move(appdir);
    return paths;
}

Expected<fs::path, std::string> Paths::app_local_data_dir() const
{
    if (m_data_home.empty())
        return unexpected(std::string("unknown path"));
    return m_data_home / kAppIdentifier;
}

Expected<fs::path, std::string> Paths::app_cache_dir() const
{
    if (m_cache_home.empty())
        return unexpected(std::string("unknown path"));
    return m_cache_home / kAppIdentifier;
}

Expected<fs::path, std::string> Paths::log_dir() const
{
    auto dir = app_local_data_dir();
    if (!dir)
        return dir;
    return *dir / "logs";
}

Expected<fs::path, std::string> Paths::resource_dir() const
{
    if (m_exe_dir.empty())
        return unexpected(std::string("unknown path"));
    std::error_code ec;
    // When running from the build tree, resources sit beside the executable. A comparison error
    // counts as not equivalent.
    if (fs::equivalent(m_exe_dir, fs::path(VESPER_BUILD_OUTPUT_DIR), ec))
        return m_exe_dir;
    auto installed = m_exe_dir.parent_path() / "lib" / kProductName;
    if (fs::exists(installed, ec))
        return installed;
    if (!m_appdir.empty())
        return fs::path(m_appdir) / "usr" / "lib" / kProductName;
    // Final fallback; it is returned without checking that it exists.
    return fs::path("/usr/lib") / kProductName;
}

} // namespace vesper
