/*
 * Holds the non-virtual parts of the HTTP client: time-outs read from the environment, JSON
 * request bodies and replies, and the texts for status codes and body limits. Client::create and
 * url_authority only forward to functions in the detail namespace. Everything else works only on
 * the Request, Response and BodyLimit types declared in http.h.
 */
#include "platform/http.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "core/json_text.h"
#include "core/text.h"
#include "platform/curl_client.h"

namespace vesper::http {

namespace {

// A positive whole number from the environment, or nothing.
std::optional<long> positive_from_environment(const char* name)
{
    // An unset or empty variable gives nothing.
    const char* text = std::getenv(name);
    if (!text || !*text)
        return std::nullopt;
    // strtol must use up the whole text, so "30s" or "1.5" give nothing. A number too large for a
    // long comes back as LONG_MAX; std::min in from_environment then keeps the default.
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Zero and negative numbers are refused, so a time-out can never be set to zero.
    if (*end != '\0' || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

Timeouts Timeouts::from_environment()
{
    Timeouts timeouts;
    // std::min lets the variable only shorten a time-out. With VESPER_HTTP_CONNECT_TIMEOUT_MS=500
    // the connect limit is 500 ms. With 60000 it stays at the 30000 ms default.
    if (auto ms = positive_from_environment("VESPER_HTTP_CONNECT_TIMEOUT_MS"))
        timeouts.connect = std::min(timeouts.connect, std::chrono::milliseconds(*ms));
    if (auto s = positive_from_environment("VESPER_HTTP_STALL_TIMEOUT_S"))
        timeouts.stall = std::min(timeouts.stall, std::chrono::seconds(*s));
    return timeouts;
}

// The body is always replaced, even when the caller already named a Content-Type.
void Request::set_json_body(const nlohmann::json& value)
{
    body = to_json_text(value);
    // Header names are compared case-insensitively, so a caller's "content-type" or "CONTENT-TYPE"
    // is kept and no second header is added.
    for (const auto& header : headers) {
        std::string lower;
        for (char c : header.name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "content-type")
            return;
    }
    headers.push_back({"Content-Type", "application/json"});
}

asio::awaitable<Expected<std::string, std::string>> Response::json_text()
{
    auto bytes = co_await body();
    // Errors from body() are passed on unchanged; only a decoding failure gets the "error decoding
    // response body" prefix.
    if (!bytes)
        co_return unexpected(std::move(bytes).error());
    auto text = sorted_json_text(*bytes);
    if (!text)
        co_return unexpected(fmt::format("error decoding response body: {}", text.error()));
    co_return std::move(*text);
}

Expected<std::unique_ptr<Client>, std::string> Client::create(asio::any_io_executor executor, ClientOptions options)
{
    return detail::make_curl_client(std::move(executor), options);
}

std::string url_authority(const std::string& url) { return detail::url_authority(url); }

// An empty view means the code is not in the table; status_text relies on that.
std::string_view reason_phrase(long code)
{
    switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
    }
}

std::string status_text(long code)
{
    auto reason = reason_phrase(code);
    // For example, 404 gives "404 Not Found" and 299 gives "299 <unknown status code>".
    if (reason.empty())
        return fmt::format("{} <unknown status code>", code);
    return fmt::format("{} {}", code, reason);
}

std::string body_limit_text(const BodyLimit& limit)
{
    constexpr std::size_t mib = std::size_t{1} << 20;
    // Whole mebibytes are written in MiB: 16 << 20 bytes gives "16 MiB". 1500000 bytes is not a
    // multiple of 1048576, so it gives "1500000-byte".
    if (limit.bytes % mib == 0)
        return fmt::format("the body is larger than the {} MiB limit for a {}", limit.bytes / mib, limit.kind);
    return fmt::format("the body is larger than the {}-byte limit for a {}", limit.bytes, limit.kind);
}

} // namespace vesper::http
