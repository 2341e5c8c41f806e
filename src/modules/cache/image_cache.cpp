#include "modules/cache/image_cache.h"

#include "core/fileio.h"
#include "core/text.h"
#include "modules/cache/siphash.h"
#include "platform/app_context.h"
#include "platform/log.h"

namespace vesper {

namespace {

constexpr const char* kTarget = "vesper_lib::modules::cache";
constexpr const char* kFolder = "image_cache";

AppError io_error(const IoFailure& failure)
{
    return failure.err != 0 ? AppError::io_errno(failure.err) : AppError::io_message(failure.message);
}

} // namespace

std::string image_cache_name(std::string_view url)
{
    std::string bytes(url);
    bytes.push_back('\xff');
    return std::to_string(siphash13(0, 0, bytes)) + ".jpg";
}

Result<std::filesystem::path> cached_image_path(const AppContext& app, std::string_view url)
{
    auto dir = app.paths().app_local_data_dir();
    if (!dir) {
        LOG_ERROR(kTarget, "Failed to get app local data dir: {}", dir.error());
        return unexpected(AppError::general(dir.error()));
    }
    return *dir / kFolder / image_cache_name(url);
}

Result<std::filesystem::path> save_cached_image(const AppContext& app, std::string_view url, std::string_view bytes)
{
    auto dir = app.paths().app_local_data_dir();
    if (!dir) {
        LOG_ERROR(kTarget, "Failed to get app local data dir: {}", dir.error());
        return unexpected(AppError::general(dir.error()));
    }
    auto folder = *dir / kFolder;
    if (auto created = create_dir_all(folder); !created) {
        LOG_ERROR(kTarget, "Failed to create image_cache directory: {}", created.error().text());
        return unexpected(io_error(created.error()));
    }
    auto path = folder / image_cache_name(url);
    if (auto written = write_file_atomic(path, bytes); !written) {
        LOG_ERROR(kTarget, "Failed to write cached image to {}: {}", quoted_path(path), written.error().text());
        return unexpected(io_error(written.error()));
    }
    return path;
}

} // namespace vesper
