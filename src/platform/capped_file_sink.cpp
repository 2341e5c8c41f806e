#include "platform/capped_file_sink.h"

#include <system_error>

namespace vesper::log {

CappedFile::CappedFile(std::filesystem::path path, std::size_t cap)
    : m_path(std::move(path))
    , m_cap(cap)
{
    std::error_code ec;
    auto size = std::filesystem::file_size(m_path, ec);
    if (!ec && size >= m_cap)
        std::filesystem::remove(m_path, ec);
    m_file = std::fopen(m_path.c_str(), "ab");
    if (m_file) {
        std::fseek(m_file, 0, SEEK_END);
        long pos = std::ftell(m_file);
        m_size = pos > 0 ? static_cast<std::size_t>(pos) : 0;
    }
}

CappedFile::~CappedFile()
{
    if (m_file)
        std::fclose(m_file);
}

void CappedFile::open_fresh()
{
    if (m_file)
        std::fclose(m_file);
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
    m_file = std::fopen(m_path.c_str(), "wb");
    m_size = 0;
}

void CappedFile::write_line(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    if (!m_file)
        return;
    if (m_size > 0 && m_size + line.size() > m_cap)
        open_fresh();
    if (!m_file)
        return;
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
    m_size += line.size();
}

} // namespace vesper::log
