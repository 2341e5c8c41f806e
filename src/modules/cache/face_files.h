#pragma once
// What the face cache and the favourites share: the data folder, the clock,
// and reading one record file without waiting on it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "core/fileio.h"
#include "modules/cache/face_metadata.h"

namespace vesper {

class AppContext;

inline constexpr const char* kCacheLogTarget = "vesper_lib::modules::cache";

// How record files are written: flushed, and no larger than a reader takes.
inline constexpr WriteOptions kRecordWrite{.sync = true, .max_bytes = kStoreFileLimit};

// The application-local-data directory; its failure is logged and General.
Result<std::filesystem::path> cache_data_dir(AppContext& app);

// The path can be queried, following links; any failure counts as absent.
bool path_exists(const std::filesystem::path& path);

// Whole UNIX seconds of a clock reading, or the clock's error before 1970.
Expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point when);
// Now in whole UNIX seconds; before 1970 the warning is logged and 0 given.
std::uint64_t unix_seconds_now();

// The record in a regular file named name in the folder dir_fd (AT_FDCWD for
// a path). Anything else, a file over the size limit, unreadable text or no
// record gives nothing; FIFOs and devices are never waited on. Links are
// followed only when asked.
std::optional<FaceMetadata> read_record_file(int dir_fd, const char* name, bool follow_links);

} // namespace vesper
