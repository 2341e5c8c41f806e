#pragma once
// Helpers shared by the fuzz targets.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/log.h"

namespace vesper::fuzz {

// Stops the target at once with a message; libFuzzer reports it as a crash
// and keeps the input.
[[noreturn]] inline void fail(std::string_view what)
{
    std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

#define FUZZ_CHECK(cond)                                                    \
    do {                                                                    \
        if (!(cond))                                                        \
            ::vesper::fuzz::fail(#cond " (" __FILE__ ":" FUZZ_LINE_TEXT ")"); \
    } while (0)
#define FUZZ_LINE_TEXT FUZZ_STRINGIFY(__LINE__)
#define FUZZ_STRINGIFY(x) FUZZ_STRINGIFY2(x)
#define FUZZ_STRINGIFY2(x) #x

// Error records would flood the fuzzer's output: none are written.
inline void quiet_logging() { log::init({.console = log::Console::None}); }

// A fresh directory under the temporary folder, removed when the process exits.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesper-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            fail("mkdtemp failed");
        m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace vesper::fuzz
