#pragma once
// The file side of the image download cache: one file per picture URL in
// image_cache, named after a hash of the URL.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace vesper {

class AppContext;

// "<SipHash-1-3 of the URL bytes and 0xFF, keys 0>.jpg", whatever the format.
std::string image_cache_name(std::string_view url);

// image_cache/<name> in the application-local-data directory; creates nothing.
Result<std::filesystem::path> cached_image_path(const AppContext& app, std::string_view url);

// Writes the bytes under the URL's name (creating the folder, 0777 less the
// umask) through a temporary file and a rename, so no reader ever finds a
// partial file there; gives the path.
Result<std::filesystem::path> save_cached_image(const AppContext& app, std::string_view url, std::string_view bytes);

} // namespace vesper
