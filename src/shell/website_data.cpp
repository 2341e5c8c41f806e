// Where the web engine keeps what pages store (local storage, HSTS, salts)
// and its HTTP cache: inside the program's own folders. Left to itself it
// would make folders named after the executable in the user's data and
// cache folders.
#include "shell/application.h"

namespace vesper::shell {

GObjectPtr<WebKitWebsiteDataManager> new_website_data_manager(const Paths& paths)
{
    auto data = paths.app_local_data_dir();
    auto cache = paths.app_cache_dir();
    // Without a home for them, nothing outlives the run.
    if (!data || !cache)
        return adopt(webkit_website_data_manager_new_ephemeral());
    const std::string data_dir = (*data / "webkit").string();
    return adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                 cache->c_str(), nullptr));
}

} // namespace vesper::shell
