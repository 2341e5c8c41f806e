#pragma once
// A log file that never grows past its cap: a line that would take a
// non-empty file past it deletes the file first and starts a new one.
// Processes sharing the file agree through a lock on its folder: each write
// takes the size from the file at the path, and reopens the path when another
// process has started a new file there.
// Only a regular file is written: a FIFO or device at the path is never
// waited on, and the records then go without the file (said on stderr).
#include <sys/types.h>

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
    // The file now at the path, opened (or created) when it is not the one
    // held; false when there is none to write.
    bool hold_current();
    void open_path(bool truncate = false);
    void close_held();
    void start_anew();

    std::filesystem::path m_path;
    std::size_t m_cap;
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    // The last failure to open was said on stderr; said again only after a success.
    bool m_failure_said = false;
    std::mutex m_mutex;
};

} // namespace vesper::log
