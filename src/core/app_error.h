#pragma once
// The one error type of the back end: ten variants, each with a fixed prefix.
#include <string>
#include <system_error>

#include "core/result.h"

namespace vesper {

enum class ErrorKind {
    Io,
    Json,
    Generic,
    Shell,
    Network,
    Image,
    Base64,
    TomlSer,
    TomlDe,
    General,
};

class AppError {
public:
    AppError() = default;

    // The cause is the facility's own display text, already rendered.
    static AppError io(std::error_code ec);
    static AppError io_errno(int err);
    // An I/O failure without an operating-system error, such as invalid UTF-8.
    static AppError io_message(std::string text) { return {ErrorKind::Io, std::move(text)}; }
    static AppError json(std::string cause) { return {ErrorKind::Json, std::move(cause)}; }
    static AppError generic(std::string cause) { return {ErrorKind::Generic, std::move(cause)}; }
    static AppError shell(std::string cause) { return {ErrorKind::Shell, std::move(cause)}; }
    static AppError network(std::string cause) { return {ErrorKind::Network, std::move(cause)}; }
    static AppError image(std::string cause) { return {ErrorKind::Image, std::move(cause)}; }
    static AppError base64(std::string cause) { return {ErrorKind::Base64, std::move(cause)}; }
    static AppError toml_ser(std::string cause) { return {ErrorKind::TomlSer, std::move(cause)}; }
    static AppError toml_de(std::string cause) { return {ErrorKind::TomlDe, std::move(cause)}; }
    static AppError general(std::string text) { return {ErrorKind::General, std::move(text)}; }

    ErrorKind kind() const { return m_kind; }
    // The cause's display text (for General, the carried text).
    const std::string& cause() const { return m_cause; }

private:
    AppError(ErrorKind kind, std::string cause) : m_kind(kind), m_cause(std::move(cause)) {}

    ErrorKind m_kind = ErrorKind::General;
    std::string m_cause;
};

// The display text: the variant's prefix directly followed by the cause.
std::string app_error_text(const AppError& error);

// "No such file or directory (os error 2)"
std::string os_error_text(int err);
std::string os_error_text(std::error_code ec);

template <class T>
using Result = Expected<T, AppError>;

} // namespace vesper
