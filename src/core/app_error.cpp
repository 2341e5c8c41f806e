/*
 * Turns AppError values into display text: each ErrorKind maps to a fixed prefix that is put
 * directly before the cause, and operating-system error numbers render as the system's description
 * followed by "(os error N)".
 */
#include "core/app_error.h"

#include <cstring>

#include <fmt/format.h>

namespace vesper {

namespace {

const char* prefix(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Io: return "IO error: ";
    case ErrorKind::Json: return "JSON serialization error: ";
    case ErrorKind::Generic: return "Generic error: ";
    case ErrorKind::Shell: return "Shell error: ";
    case ErrorKind::Network: return "Network error: ";
    case ErrorKind::Image: return "Image error: ";
    case ErrorKind::Base64: return "Base64 decode error: ";
    case ErrorKind::TomlSer: return "TOML serialization error: ";
    case ErrorKind::TomlDe: return "TOML deserialization error: ";
    case ErrorKind::General: return "General application error: ";
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to
    // ErrorKind; it gets the General prefix.
    return "General application error: ";
}

} // namespace

std::string os_error_text(int err)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* description = strerror_r(err, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", description, err);
}

std::string os_error_text(std::error_code ec)
{
    // Codes from the system or generic category go through the errno path, so they read like "No
    // such file or directory (os error 2)"; other categories keep their own message.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return os_error_text(ec.value());
    return ec.message();
}

AppError AppError::io(std::error_code ec) { return {ErrorKind::Io, os_error_text(ec)}; }

AppError AppError::io_errno(int err) { return {ErrorKind::Io, os_error_text(err)}; }

std::string app_error_text(const AppError& error)
{
    std::string text = prefix(error.kind());
    text += error.cause();
    return text;
}

} // namespace vesper
