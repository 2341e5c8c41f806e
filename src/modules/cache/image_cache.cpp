/*
 * Writes downloaded pictures into image_cache under the app-local-data directory. ImageCacheFile
 * opens lazily: the first write or commit creates the folder and a StagedFile for the path from
 * image_cache_name, later writes append, and commit moves the staged file into place. Any failure
 * is stored in m_error and ends the object's use. The destructor drops an uncommitted file and
 * tries to remove a folder this object created. cached_image_path computes the same path without
 * touching the disk.
 */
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

// Prefers the errno code when the failure has one, else its message text.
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

ImageCacheFile::ImageCacheFile(const AppContext& app, std::string url) : m_app(app), m_url(std::move(url)) {}

ImageCacheFile::~ImageCacheFile()
{
    m_file.reset();
    if (!m_made_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_made_folder, ec); // only while it is empty
    }
}

// Records the error and returns false, so callers can return fail(...) directly.
bool ImageCacheFile::fail(AppError error)
{
    m_error = std::move(error);
    return false;
}

bool ImageCacheFile::open()
{
    auto dir = m_app.paths().app_local_data_dir();
    if (!dir) {
        LOG_ERROR(kTarget, "Failed to get app local data dir: {}", dir.error());
        return fail(AppError::general(dir.error()));
    }
    auto folder = *dir / kFolder;
    std::error_code ec;
    // Existence is checked before creating, so m_made_folder is set only when this call made the
    // folder.
    const bool existed = std::filesystem::exists(folder, ec);
    if (auto created = create_dir_all(folder); !created) {
        LOG_ERROR(kTarget, "Failed to create image_cache directory: {}", created.error().text());
        return fail(io_error(created.error()));
    }
    if (!existed)
        m_made_folder = folder;
    m_path = folder / image_cache_name(m_url);
    // m_path is set before the staged file is created, so failure logs can name it.
    auto file = StagedFile::create(m_path);
    if (!file) {
        LOG_ERROR(kTarget, "Failed to write cached image to {}: {}", quoted_path(m_path), file.error().text());
        return fail(io_error(file.error()));
    }
    m_file.emplace(std::move(*file));
    return true;
}

bool ImageCacheFile::write(std::string_view piece)
{
    // Once an error is recorded, later pieces are refused without retrying.
    if (m_error)
        return false;
    if (!m_file && !open())
        return false;
    if (auto written = m_file->write(piece); !written) {
        LOG_ERROR(kTarget, "Failed to write cached image to {}: {}", quoted_path(m_path), written.error().text());
        // The file is dropped on a failed write, and later calls see m_error first.
        m_file.reset();
        return fail(io_error(written.error()));
    }
    return true;
}

Result<std::filesystem::path> ImageCacheFile::commit()
{
    if (m_error)
        return unexpected(*m_error);
    // A commit with no pieces still opens, so it places an empty file.
    if (!m_file && !open())
        return unexpected(*m_error);
    auto committed = m_file->commit();
    // The file is dropped whether or not the commit succeeded, so the destructor has no file left
    // to handle.
    m_file.reset();
    if (!committed) {
        LOG_ERROR(kTarget, "Failed to write cached image to {}: {}", quoted_path(m_path), committed.error().text());
        return unexpected(io_error(committed.error()));
    }
    // Clearing the marker keeps the destructor from trying to remove the folder, which now holds
    // the committed file.
    m_made_folder.clear();
    return m_path;
}

} // namespace vesper
