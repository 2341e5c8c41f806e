#pragma once
// Whole-file reads and writes. Writers go through a temporary file in the
// same folder and a rename, so a reader never meets a torn file.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vesper {

// An I/O failure: the errno, or 0 with a message of its own.
struct IoFailure {
    int err = 0;
    std::string message;

    std::string text() const;
};

Expected<std::string, IoFailure> read_file(const std::filesystem::path& path);
// As read_file, and fails with "stream did not contain valid UTF-8" for other bytes.
Expected<std::string, IoFailure> read_text_file(const std::filesystem::path& path);

// Replaces the file's whole content in one step (temporary file, then rename).
// New files get 0666 less the umask.
Expected<void, IoFailure> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
// Whether a file name is one of the temporary names write_file_atomic uses
// (".{name}.{12 hex digits}.tmp"), so folder readers can pass them over.
bool is_atomic_write_temp_name(std::string_view file_name);

// Creates the file with the content only when nothing is at the path yet, in
// one step; fails with EEXIST otherwise.
Expected<void, IoFailure> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes);

// Truncates or creates the file and writes the content in place.
Expected<void, IoFailure> write_file_in_place(const std::filesystem::path& path, std::string_view bytes);

// mkdir -p with 0777 less the umask; an existing folder is fine.
Expected<void, IoFailure> create_dir_all(const std::filesystem::path& path);

} // namespace vesper
