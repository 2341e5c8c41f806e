#pragma once
// Clearing away the temporary files of writes that never finished.
#include <chrono>
#include <cstddef>
#include <filesystem>

namespace vesper {

// Removes from folder (not its subfolders) the regular files named as
// write_file_atomic names its temporary files and last modified at least
// min_age ago; a younger one may belong to a write still going on. Answers
// how many were removed; a folder that cannot be read removes nothing.
std::size_t remove_stale_write_temps(const std::filesystem::path& folder, std::chrono::seconds min_age);

} // namespace vesper
