#pragma once
// The file side of the image download cache: one file per picture URL in
// image_cache, named after a hash of the URL.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/fileio.h"

namespace vesper {

class AppContext;

// "<SipHash-1-3 of the URL bytes and 0xFF, keys 0>.jpg", whatever the format.
std::string image_cache_name(std::string_view url);

// image_cache/<name> in the application-local-data directory; creates nothing.
Result<std::filesystem::path> cached_image_path(const AppContext& app, std::string_view url);

// The cache file of a URL, filled as its picture arrives. The first piece
// creates the folder (0777 less the umask) and a temporary file beside the
// cache path; commit renames it there, so no reader ever finds a partial
// file. Dropped uncommitted, it removes what it made.
class ImageCacheFile {
public:
    ImageCacheFile(const AppContext& app, std::string url);
    ~ImageCacheFile();
    ImageCacheFile(const ImageCacheFile&) = delete;
    ImageCacheFile& operator=(const ImageCacheFile&) = delete;

    // False once a piece could not be written; the failure is recorded and
    // kept in error().
    bool write(std::string_view piece);
    const std::optional<AppError>& error() const { return m_error; }
    // Puts the file at the cache path and gives that path.
    Result<std::filesystem::path> commit();

private:
    bool open();
    bool fail(AppError error);

    const AppContext& m_app;
    std::string m_url;
    std::filesystem::path m_path;
    std::filesystem::path m_made_folder; // the folder, when this made it
    std::optional<StagedFile> m_file;
    std::optional<AppError> m_error;
};

} // namespace vesper
