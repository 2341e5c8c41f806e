#pragma once
// A log file that never grows past its cap: a line that would take a
// non-empty file past it deletes the file first and starts a new one.
// Only a regular file is written: a FIFO or device at the path is never
// waited on, and the records then go without the file (said on stderr).
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace vesper::log {

class CappedFile {
public:
    CappedFile(std::filesystem::path path, std::size_t cap);
    ~CappedFile();
    CappedFile(const CappedFile&) = delete;
    CappedFile& operator=(const CappedFile&) = delete;

    // Writes one whole line (the line end included).
    void write_line(std::string_view line);

private:
    void open_fresh();

    std::filesystem::path m_path;
    std::size_t m_cap;
    std::FILE* m_file = nullptr;
    std::size_t m_size = 0;
    std::mutex m_mutex;
};

} // namespace vesper::log
