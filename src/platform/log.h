#pragma once
// Logging facade: records with a level, a target (module path) and a source
// location, written to standard output (or standard error) and a capped file.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vesper::log {

enum class Level { Error, Warn, Info, Debug, Trace };

enum class Console { Stdout, Stderr, None };

struct Config {
    Console console = Console::Stdout;
    // The log file; none keeps records off the disk.
    std::optional<std::filesystem::path> file;
    std::size_t max_file_bytes = 40000;
};

// Installs the sinks; records written before this go to standard error.
void init(const Config& config);

void write(Level level, std::string_view target, std::source_location where, std::string message);

// "[2026-01-02][03:04:05][target][LEVEL] message", without the line end.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when);

} // namespace vesper::log

#define VESPER_LOG(level, target, ...) \
    ::vesper::log::write(level, target, std::source_location::current(), fmt::format(__VA_ARGS__))
#define LOG_ERROR(target, ...) VESPER_LOG(::vesper::log::Level::Error, target, __VA_ARGS__)
#define LOG_WARN(target, ...) VESPER_LOG(::vesper::log::Level::Warn, target, __VA_ARGS__)
#define LOG_INFO(target, ...) VESPER_LOG(::vesper::log::Level::Info, target, __VA_ARGS__)
