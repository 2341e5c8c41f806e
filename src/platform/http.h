#pragma once
// HTTP client with TLS on libcurl, driven by the runtime: awaiting a reply
// suspends the coroutine and never blocks a worker. One Client per command
// call; its requests may share connections.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vesper::http {

enum class Method { Get, Post };

struct Header {
    std::string name;
    std::string value;
    // A request header that identifies the program to its own services: not
    // sent on after a redirect to another origin.
    bool origin_only = false;
};

struct Request {
    Method method = Method::Get;
    std::string url;
    // Sent in this order. An empty value is sent as an empty header. Curl's
    // own Accept (and, for POST, Content-Type and Expect) are left out unless
    // named here; Host and Content-Length are added when missing.
    std::vector<Header> headers;
    // Sent with POST; a GET sends no body.
    std::string body;

    // Sets the body to the compact JSON text and adds Content-Type
    // "application/json" unless the request has one.
    void set_json_body(const nlohmann::json& value);
};

// The largest body a reply of one kind may carry.
struct BodyLimit {
    std::size_t bytes;
    const char* kind; // "service reply", "picture"
};

inline constexpr BodyLimit kServiceReplyLimit{std::size_t{16} << 20, "service reply"};

// "the body is larger than the 16 MiB limit for a service reply"
std::string body_limit_text(const BodyLimit& limit);

// The client's own time-outs, the same for every request. A connection
// (name, TCP and TLS) not made within `connect` fails; so does a transfer
// that moves fewer than `stall_bytes_per_second` bytes a second for `stall`,
// the wait for the answer included. There is no time-out for the whole
// transfer: a large body that keeps moving is never cut. A transfer waiting
// for its turn (at most 256 are open at once in the process) counts none of
// it.
struct Timeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::seconds stall{30};
    long stall_bytes_per_second = 100;

    // The defaults, shortened for tests by VESPER_HTTP_CONNECT_TIMEOUT_MS and
    // VESPER_HTTP_STALL_TIMEOUT_S (whole seconds, at least 1).
    static Timeouts from_environment();
};

struct ClientOptions {
    // Redirects (301, 302, 303, 307, 308) followed at most; a longer chain
    // fails the request (with 0, any redirect does). A 303, or a 301 or 302
    // to a POST, goes on as a GET without body and Content-Type; another
    // origin gets neither the Host header nor origin_only headers. A redirect
    // from https to http fails, and so does a 307 or 308 that would carry a
    // request body to another origin.
    long max_redirects = 10;
    // A reply that declares a longer body fails before the body; one without
    // a length fails as soon as its body passes the limit. Either way the
    // transfer ends at once and nothing of the body is kept.
    BodyLimit body_limit = kServiceReplyLimit;
};

class Response {
public:
    virtual ~Response() = default;
    // The status of the final response head.
    virtual long status() const = 0;
    virtual const std::vector<Header>& headers() const = 0;
    // Reads the rest of the body; fails when the transfer breaks off.
    virtual asio::awaitable<Expected<std::string, std::string>> body() = 0;
    // Reads the body, a JSON text, and writes it as the generic JSON value
    // prints it (sorted_json_text); the error is the failure's text.
    asio::awaitable<Expected<std::string, std::string>> json_text();
    // Hands the body to `sink` piece by piece as it arrives (what came
    // already first), on the client's own thread, instead of holding it; a
    // sink that answers false ends the transfer. Gives the body's size.
    using BodySink = std::function<bool(std::string_view piece)>;
    virtual asio::awaitable<Expected<std::size_t, std::string>> body_into(BodySink sink) = 0;
};

class Client {
public:
    virtual ~Client() = default;
    // TLS trusts SSL_CERT_FILE / SSL_CERT_DIR where set, else the system store.
    // The time-outs are Timeouts::from_environment() as the client is made;
    // no proxies or cookies.
    static Expected<std::unique_ptr<Client>, std::string> create(asio::any_io_executor executor,
                                                                 ClientOptions options = {});

    // Resolves once the final response head has arrived (redirects followed);
    // fails for a URL that is not absolute http(s) or longer than
    // kMaxUrlBytes, or when no head arrives. HTTP/1.1 only, so the headers go
    // out exactly as given, and the path as written (no dot segments
    // removed).
    virtual asio::awaitable<Expected<std::unique_ptr<Response>, std::string>> send(Request request) = 0;
};

// The longest URL a request takes, percent-encoded ("URL too long" beyond).
inline constexpr std::size_t kMaxUrlBytes = std::size_t{64} << 10;

// "404 Not Found", or the code and "<unknown status code>".
std::string status_text(long code);
std::string_view reason_phrase(long code);

// "host" or "host:port" as an http(s) URL writes it; empty for other text.
std::string url_authority(const std::string& url);

} // namespace vesper::http
