#pragma once
// A small HTTP/1.1 server over TLS (or plain, for pictures that a web page
// loads itself) on 127.0.0.1 for tests and trials. It keeps
// every request exactly as it arrived (header order, raw head, body bytes)
// and answers from a handler that can also misbehave on purpose: delays,
// replies held until the test lets them go, bodies cut off mid-way or
// stalled, trickled a byte at a time, bodies without a length; or it accepts
// connections and never says a word.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesper::fake {

struct HeaderLine {
    std::string name;
    std::string value;
};

struct RecordedRequest {
    std::uint64_t connection = 0; // 1 for the first connection, 2 for the next, ...
    std::string method;
    std::string target; // path and query as sent
    std::string path;   // the target up to "?"
    std::string query;  // after "?", or empty
    std::vector<HeaderLine> headers;
    std::string head; // the raw bytes from the request line to the blank line
    std::string body;

    // The first header of that name (any case), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
    // The header names in the order sent.
    std::vector<std::string> header_names() const;
};

// Holds the replies that carry it until the test opens it.
class ReplyGate {
public:
    void open() { m_open = true; }
    bool is_open() const { return m_open; }

private:
    std::atomic<bool> m_open{false};
};

struct ScriptedReply {
    int status = 200;
    std::string reason; // empty: the standard phrase
    std::vector<HeaderLine> headers;
    std::string body;
    // Waits before the head is written.
    std::chrono::milliseconds delay{0};
    // When set, waits (before the delay) until the gate is opened.
    std::shared_ptr<ReplyGate> gate;
    // Waits between the head and the body.
    std::chrono::milliseconds body_delay{0};
    // Announces the whole body but drops the connection after this many bytes.
    std::optional<std::size_t> close_after;
    // Announces the whole body, sends this many bytes of it and then nothing
    // more, keeping the connection open.
    std::optional<std::size_t> stall_after;
    // Writes the body one byte at a time, this far apart.
    std::chrono::milliseconds trickle{0};
    // Sends no Content-Length; the body ends when the connection closes.
    bool until_close = false;
    // Closes the connection without answering.
    bool hang_up = false;
    // Sent after `body` and counted in its length: this many more bytes,
    // made piece by piece as they are written, so no reply size is held.
    std::uint64_t generated_bytes = 0;
    // When set, counts the body bytes written so far.
    std::shared_ptr<std::atomic<std::uint64_t>> sent;

    static ScriptedReply json(std::string body, int status = 200);
    static ScriptedReply bytes(std::string body, std::string content_type, int status = 200);
    static ScriptedReply redirect(std::string location, int status = 302);
};

using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

// Silent: accepts every connection and never answers, not even the TLS
// handshake.
enum class Transport { Tls, Plain, Silent };

class HttpsServer {
public:
    // Listens on 127.0.0.1:port (0: any free port), over TLS with a test CA
    // made now unless the transport is plain.
    explicit HttpsServer(Handler handler, std::uint16_t port = 0, std::size_t threads = 2,
                         Transport transport = Transport::Tls);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:PORT" ("http://" when plain)
    std::string base_url() const;
    // The CA certificate that signed the server's certificate, in PEM (empty when plain).
    const std::string& ca_pem() const;

    std::vector<RecordedRequest> requests() const;
    void clear_requests();
    std::uint64_t connections() const;
    // The most connections that were open at once.
    std::uint64_t peak_connections() const;

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vesper::fake
