#include "fake_services/https_server.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <type_traits>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "fake_services/test_ca.h"
#include "platform/http.h"

namespace vesper::fake {

namespace {

using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

// If no "\r\n\r\n" appears within this many buffered bytes, async_read_until fails, and serve
// drops the connection without replying.
constexpr std::size_t kMaxHead = 1024 * 1024;
// A declared Content-Length above 256 MiB is answered with 413, and the connection is closed.
constexpr std::size_t kMaxBody = 256 * 1024 * 1024;

// ASCII case-insensitive comparison, used for header names and for values such as "close" and
// "100-continue".
bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Strips only spaces and tabs from both ends; header values go through this.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Parses the head; false when it is no HTTP/1.x request.
bool parse_head(const std::string& head, RecordedRequest& request)
{
    // The head passed in still ends with the blank line, so the header loop below stops on an
    // empty line rather than running out of CRLFs.
    std::size_t pos = 0;
    auto next_line = [&](std::string_view& line) {
        auto end = head.find("\r\n", pos);
        if (end == std::string::npos)
            return false;
        line = std::string_view(head).substr(pos, end - pos);
        pos = end + 2;
        return true;
    };
    std::string_view line;
    if (!next_line(line))
        return false;
    // The method runs up to the first space and the version starts after the last space. For "GET
    // /a b HTTP/1.1" the target is "/a b".
    auto sp1 = line.find(' ');
    auto sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1 || !line.substr(sp2 + 1).starts_with("HTTP/1."))
        return false;
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    // Splits at the first '?': "/plan?id=3" gives path "/plan" and query "id=3". Without a '?',
    // substr(0, npos) keeps the whole target and the query is empty.
    auto q = request.target.find('?');
    request.path = request.target.substr(0, q);
    request.query = q == std::string::npos ? "" : request.target.substr(q + 1);
    // Headers keep their arrival order, duplicates included. A single line without a colon rejects
    // the whole head.
    while (next_line(line) && !line.empty()) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return false;
        request.headers.push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
    }
    return true;
}

} // namespace

// Returns the first header whose name matches case-insensitively, or nullopt when there is none.
std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& h : headers)
        if (iequals(h.name, name))
            return h.value;
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const
{
    std::vector<std::string> names;
    for (const auto& h : headers)
        names.push_back(h.name);
    return names;
}

ScriptedReply ScriptedReply::json(std::string body, int status)
{
    return bytes(std::move(body), "application/json", status);
}

// Sets only Content-Type. write_reply adds Content-Length later unless the reply supplies one or
// is until_close.
ScriptedReply ScriptedReply::bytes(std::string body, std::string content_type, int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers.push_back({"Content-Type", std::move(content_type)});
    reply.body = std::move(body);
    return reply;
}

// Has no body, so write_reply declares Content-Length: 0 for it unless the reply is until_close.
ScriptedReply ScriptedReply::redirect(std::string location, int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers.push_back({"Location", std::move(location)});
    return reply;
}

// Shared by every worker thread. The counters are atomics, and mutex guards recorded and stopped.
struct HttpsServer::Impl {
    Handler handler;
    Transport transport = Transport::Tls;
    TestCertificates certs;
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::vector<std::thread> threads;
    // Total connections accepted since construction. The pre-increment makes connection ids start
    // at 1.
    std::atomic<std::uint64_t> connection_count{0};
    std::atomic<std::uint64_t> open_connections{0};
    std::atomic<std::uint64_t> peak_connections{0};
    mutable std::mutex mutex;
    std::vector<RecordedRequest> recorded;
    bool stopped = false;
    std::uint16_t port = 0;

    // Accept errors other than an abort keep the loop going. Each socket is served by its own
    // detached coroutine, so connections proceed concurrently.
    asio::awaitable<void> accept_loop()
    {
        for (;;) {
            asio::error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (ec == asio::error::operation_aborted || !acceptor.is_open())
                    co_return;
                continue;
            }
            auto id = ++connection_count;
            asio::co_spawn(io, session(std::move(socket), id), asio::detached);
        }
    }

    asio::awaitable<void> session(tcp::socket socket, std::uint64_t id)
    {
        auto open = ++open_connections;
        // Raises the peak to the current open count. A failed compare_exchange_weak reloads peak,
        // and the loop ends once open <= peak or the store succeeds. Example: with open 3 and peak
        // 2, peak becomes 3.
        for (auto peak = peak_connections.load(); open > peak && !peak_connections.compare_exchange_weak(peak, open);) {
        }
        // The guard decrements open_connections on every exit path of the coroutine, the early
        // co_returns included.
        struct Closed {
            std::atomic<std::uint64_t>& open;
            ~Closed() { --open; }
        } closed{open_connections};
        // Disables Nagle so that single-byte trickle writes and small replies leave at once
        // instead of being batched.
        socket.set_option(tcp::no_delay(true));
        if (transport == Transport::Silent) {
            // Reads whatever comes until the peer goes; writes nothing.
            char sink[4096];
            asio::error_code ec;
            while (!ec)
                co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        if (transport == Transport::Plain) {
            co_await serve(socket, id);
            co_return;
        }
        TlsStream stream(std::move(socket), tls);
        asio::error_code ec;
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
        // A failed handshake ends the session quietly; no request is recorded for it.
        if (ec)
            co_return;
        co_await serve(stream, id);
    }

    template <class Stream>
    asio::awaitable<void> serve(Stream& stream, std::uint64_t id)
    {
        asio::error_code ec;
        // Lives across requests, so bytes read past one head (its body or a pipelined request) are
        // kept for the next step.
        std::string buffer;
        for (;;) {
            std::size_t head_end =
                co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer, kMaxHead), "\r\n\r\n",
                                                asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                co_return;
            RecordedRequest request;
            request.connection = id;
            // head_end includes the delimiter, so the recorded head ends with "\r\n\r\n".
            request.head = buffer.substr(0, head_end);
            buffer.erase(0, head_end);
            if (!parse_head(request.head, request)) {
                co_await write_reply(stream, ScriptedReply::bytes("bad request", "text/plain", 400), true);
                co_return;
            }
            // Sends the interim 100 before reading the body, so that clients waiting for it go on
            // to send the body.
            if (auto expect = request.header("Expect"); expect && iequals(*expect, "100-continue")) {
                std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
                co_await asio::async_write(stream, asio::buffer(cont), asio::redirect_error(asio::use_awaitable, ec));
            }
            // Without a Content-Length header the body is taken as empty; unparsable digits also
            // give 0.
            std::size_t length = 0;
            if (auto cl = request.header("Content-Length"))
                length = std::strtoull(cl->c_str(), nullptr, 10);
            if (length > kMaxBody) {
                co_await write_reply(stream, ScriptedReply::bytes("too large", "text/plain", 413), true);
                co_return;
            }
            // Reads only the missing tail straight into the resized buffer. Example: length 10
            // with 4 bytes buffered reads 6 bytes at offset 4.
            if (buffer.size() < length) {
                std::size_t have = buffer.size();
                buffer.resize(length);
                co_await asio::async_read(stream, asio::buffer(buffer.data() + have, length - have),
                                          asio::redirect_error(asio::use_awaitable, ec));
                if (ec)
                    co_return;
            }
            request.body = buffer.substr(0, length);
            // Anything beyond this request's body stays in buffer as the start of the next
            // request.
            buffer.erase(0, length);

            bool client_closes = request.header("Connection").has_value() && iequals(*request.header("Connection"), "close");
            {
                // Recording comes before the handler runs, so a request is visible in requests()
                // even while its reply is gated or if the handler throws.
                std::lock_guard lock(mutex);
                recorded.push_back(request);
            }
            ScriptedReply reply;
            // A handler that throws a std::exception still gets an answer: a 500 carrying the
            // exception's message.
            try {
                reply = handler(request);
            } catch (const std::exception& e) {
                reply = ScriptedReply::bytes(fmt::format("handler failed: {}", e.what()), "text/plain", 500);
            }
            bool keep = co_await write_reply(stream, reply, client_closes);
            if (!keep)
                co_return;
        }
    }

    // Writes the reply; false when the connection is done.
    template <class Stream>
    asio::awaitable<bool> write_reply(Stream& stream, const ScriptedReply& reply, bool closing)
    {
        asio::error_code ec;
        // Polls the gate every 5 ms on a timer instead of blocking. This leaves the worker thread
        // free for other connections while this reply waits.
        if (reply.gate) {
            asio::steady_timer timer(io);
            while (!reply.gate->is_open()) {
                timer.expires_after(std::chrono::milliseconds(5));
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
        }
        if (reply.delay.count() > 0) {
            asio::steady_timer timer(io, reply.delay);
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        // Closes the socket without writing anything, not even a status line.
        if (reply.hang_up) {
            stream.lowest_layer().close(ec);
            co_return false;
        }
        // Without an explicit reason, http::reason_phrase supplies one for the status.
        std::string reason = reply.reason.empty() ? std::string(http::reason_phrase(reply.status)) : reply.reason;
        std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason);
        bool has_length = false;
        for (const auto& h : reply.headers) {
            head += fmt::format("{}: {}\r\n", h.name, h.value);
            has_length = has_length || iequals(h.name, "Content-Length");
        }
        bool ends_with_close = closing || reply.until_close || reply.close_after.has_value();
        // The declared length is the full body plus generated_bytes, even when close_after or
        // stall_after cuts the body, so the client sees a short body. An until_close reply has no
        // length and ends only when the connection closes.
        if (!has_length && !reply.until_close)
            head += fmt::format("Content-Length: {}\r\n", reply.body.size() + reply.generated_bytes);
        if (ends_with_close)
            head += "Connection: close\r\n";
        head += "\r\n";
        std::string_view body = reply.body;
        // close_after and stall_after can both apply, and the smaller limit wins. Example: a
        // 100-byte body with close_after 40 sends 40 bytes under a declared 100.
        if (reply.close_after)
            body = body.substr(0, std::min(*reply.close_after, body.size()));
        if (reply.stall_after)
            body = body.substr(0, std::min(*reply.stall_after, body.size()));
        // Sends the head at once, then one body byte per interval.
        if (reply.trickle.count() > 0) {
            co_await asio::async_write(stream, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
            asio::steady_timer timer(io);
            for (std::size_t i = 0; i < body.size() && !ec; ++i) {
                timer.expires_after(reply.trickle);
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                co_await asio::async_write(stream, asio::buffer(body.substr(i, 1)),
                                           asio::redirect_error(asio::use_awaitable, ec));
            }
        } else if (reply.body_delay.count() > 0) {
            // Sends the head, waits body_delay, then sends the body.
            co_await asio::async_write(stream, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
            asio::steady_timer timer(io, reply.body_delay);
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            co_await asio::async_write(stream, asio::buffer(body), asio::redirect_error(asio::use_awaitable, ec));
        } else {
            std::string whole = head;
            whole.append(body);
            co_await asio::async_write(stream, asio::buffer(whole), asio::redirect_error(asio::use_awaitable, ec));
        }
        // Counts only body and filler bytes that were written without error, never the head.
        if (!ec && reply.sent)
            *reply.sent += body.size();
        // Filler follows the body in 1 MiB chunks of 'g'. Example: 2.5 MiB of filler is written as
        // 1 MiB, 1 MiB and 0.5 MiB.
        if (!ec && reply.generated_bytes > 0) {
            const std::string piece(std::size_t{1} << 20, 'g');
            for (std::uint64_t left = reply.generated_bytes; left > 0 && !ec;) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
                co_await asio::async_write(stream, asio::buffer(piece.data(), n),
                                           asio::redirect_error(asio::use_awaitable, ec));
                if (!ec && reply.sent)
                    *reply.sent += n;
                left -= n;
            }
        }
        if (ec)
            co_return false;
        // The 24-hour timer keeps the connection open with nothing more sent; stopping the
        // io_context ends the wait.
        if (reply.stall_after) {
            // Holds the connection until the server stops.
            asio::steady_timer timer(io, std::chrono::hours(24));
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            co_return false;
        }
        if (reply.close_after) {
            // Drop the connection (without a TLS close): the body is cut off.
            stream.lowest_layer().close(ec);
            co_return false;
        }
        // An orderly close sends a TLS close_notify on TLS streams and half-closes the send side
        // on plain sockets, then closes the socket.
        if (ends_with_close) {
            if constexpr (std::is_same_v<Stream, TlsStream>)
                co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
            else
                stream.shutdown(tcp::socket::shutdown_send, ec);
            stream.lowest_layer().close(ec);
            co_return false;
        }
        co_return true;
    }
};

HttpsServer::HttpsServer(Handler handler, std::uint16_t port, std::size_t threads, Transport transport)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->handler = std::move(handler);
    m_impl->transport = transport;
    // Only the TLS transport loads certificates; it accepts TLS 1.2 or newer. For other transports
    // ca_pem() returns an empty string.
    if (transport == Transport::Tls) {
        m_impl->certs = make_test_certificates();
        m_impl->tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                asio::ssl::context::no_tlsv1_1);
        m_impl->tls.use_certificate_chain(asio::buffer(m_impl->certs.server_cert_pem));
        m_impl->tls.use_private_key(asio::buffer(m_impl->certs.server_key_pem), asio::ssl::context::pem);
    }

    // Port 0 lets the system pick a free port; the real one is read back from the bound endpoint.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen(asio::socket_base::max_listen_connections);
    m_impl->port = m_impl->acceptor.local_endpoint().port();
    asio::co_spawn(m_impl->io, m_impl->accept_loop(), asio::detached);
    // Runs at least one worker thread even when threads is 0.
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i)
        m_impl->threads.emplace_back([impl = m_impl.get()] { impl->io.run(); });
}

HttpsServer::~HttpsServer() { stop(); }

// Safe to call more than once, because the stopped flag is checked and set under the mutex. It
// returns only after every worker thread has been joined.
void HttpsServer::stop()
{
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->stopped)
            return;
        m_impl->stopped = true;
    }
    asio::post(m_impl->io, [impl = m_impl.get()] {
        asio::error_code ec;
        impl->acceptor.close(ec);
    });
    m_impl->io.stop();
    for (auto& t : m_impl->threads)
        if (t.joinable())
            t.join();
}

std::uint16_t HttpsServer::port() const { return m_impl->port; }

std::string HttpsServer::base_url() const
{
    // Uses "https" for both Tls and Silent transports, and "http" only for Plain.
    return fmt::format("{}://127.0.0.1:{}", m_impl->transport == Transport::Plain ? "http" : "https", port());
}

const std::string& HttpsServer::ca_pem() const { return m_impl->certs.ca_pem; }

// Returns a copy taken under the lock, so callers can read it while sessions keep recording.
std::vector<RecordedRequest> HttpsServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->recorded;
}

void HttpsServer::clear_requests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->recorded.clear();
}

// clear_requests does not reset this count; it covers every accepted connection, even those that
// never sent a request.
std::uint64_t HttpsServer::connections() const { return m_impl->connection_count.load(); }

std::uint64_t HttpsServer::peak_connections() const { return m_impl->peak_connections.load(); }

} // namespace vesper::fake
