#pragma once
// A libcurl multi handle driven by the runtime's reactor: curl's sockets are
// watched through asio descriptors and its timer is an asio timer, all on one
// strand, so no thread ever blocks waiting for the network.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>
#include <openssl/x509.h>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "platform/http.h"
#include "platform/transfer_slots.h"

namespace vesper::http::detail {

// How far a transfer has come; only ever moves forward.
enum class Stage { Queued, Head, Done };

// One request on a CurlMulti. Everything below the constructor is touched
// only on the multi's strand, except the fields that are fixed once their
// stage is reached (head fields at Head, result and body at Done), which the
// waiting coroutine reads after it has been resumed.
class Exchange {
public:
    Exchange();
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    X509_STORE* ca_store = nullptr; // a reference, or null
    std::string url;
    std::string request_body;
    BodyLimit body_limit = kServiceReplyLimit;
    Timeouts timeouts;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // The system's error when a socket could not be opened.
    int socket_errno = 0;
    // Bytes of response heads so far.
    std::size_t head_bytes = 0;
    // The sockets curl opened for its connections, and whether it waited on
    // one for the peer to speak (so the connection was made).
    std::vector<curl_socket_t> connection_sockets;
    bool awaited_peer = false;

    // Fixed at Head.
    long status = 0;
    std::vector<Header> headers;
    bool head_received = false;
    // Fixed at Done.
    CURLcode result = CURLE_OK;
    std::string body;
    // Set when the body passed its limit (the transfer then fails).
    bool over_limit = false;
    // Where the body goes once set (else into `body`), and the bytes so far.
    Response::BodySink sink;
    bool sink_refused = false;
    std::size_t received = 0;

    Stage stage = Stage::Queued;
    bool in_multi = false;
    // "host:port", the key of the transfer's bound; the slot it holds while
    // open, and its place while it waits for one.
    std::string slot_host;
    TransferSlots::Slot slot;
    TransferSlots::Ticket ticket = 0;

    // The curl error of a finished transfer, with curl's detail when it gave
    // one; what ran out for a time-out or a descriptor shortage; the limit's
    // own text for a body over its limit, or what a sink that refused a piece
    // left.
    std::string error_text() const;

private:
    friend class CurlMulti;

    struct Waiter {
        virtual ~Waiter() = default;
        virtual void complete() = 0;
    };
    template <class Handler>
    struct WaiterFor final : Waiter {
        explicit WaiterFor(Handler h) : handler(std::move(h)), work(asio::get_associated_executor(handler)) {}
        void complete() override
        {
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, std::move(handler));
        }
        Handler handler;
        asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
    };

    // The header block being received (reset at each status line).
    std::vector<Header> pending_headers;

    std::unique_ptr<Waiter> waiter;
    Stage wait_stage = Stage::Queued;

    void advance(Stage to);
};

class CurlMulti;

// The multis of one execution context. The context's shutdown cancels their
// transfers: a waiting call is then released with its handler instead of
// being kept alive by a transfer that will never finish.
class TransferRegistry final : public asio::execution_context::service {
public:
    using key_type = TransferRegistry;
    static inline asio::execution_context::id id;

    explicit TransferRegistry(asio::execution_context& context) : asio::execution_context::service(context) {}

    void add(const std::shared_ptr<CurlMulti>& multi);

private:
    void shutdown() override;

    std::mutex m_mutex;
    std::vector<std::weak_ptr<CurlMulti>> m_multis;
};

class CurlMulti : public std::enable_shared_from_this<CurlMulti> {
public:
    static Expected<std::shared_ptr<CurlMulti>, std::string> create(asio::any_io_executor executor);
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    // Hands a prepared exchange to curl once the process's bound admits it;
    // the transfer starts on the strand.
    void start(std::shared_ptr<Exchange> exchange);
    // Stops a transfer nobody waits for any more.
    void abandon(std::shared_ptr<Exchange> exchange);

    // Completes once the exchange has reached the stage (or finished).
    template <class Token>
    auto async_wait(std::shared_ptr<Exchange> exchange, Stage stage, Token&& token);
    // Hands what came of the body to the sink, sends the rest there as it
    // arrives, and completes when the transfer is done.
    template <class Token>
    auto async_drain(std::shared_ptr<Exchange> exchange, Response::BodySink sink, Token&& token);

    // Sets the callbacks an easy handle needs to report to this multi.
    void attach_callbacks(Exchange& exchange);

private:
    friend class TransferRegistry;

    struct Socket {
        explicit Socket(asio::any_io_executor executor, curl_socket_t fd) : descriptor(executor, fd) {}
        asio::posix::stream_descriptor descriptor;
        int wanted = 0; // CURL_POLL_IN / CURL_POLL_OUT bits
        bool reading = false;
        bool writing = false;
        bool released = false;
    };

    explicit CurlMulti(asio::any_io_executor executor);

    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
    static int on_timer(CURLM* multi, long timeout_ms, void* userp);
    static int on_close_socket(void* clientp, curl_socket_t fd);
    static curl_socket_t on_open_socket(void* clientp, curlsocktype purpose, curl_sockaddr* address);
    static size_t on_header(char* data, size_t size, size_t count, void* userp);
    static size_t on_body(char* data, size_t size, size_t count, void* userp);

    // Waits for a slot, then adds the transfer to curl.
    void queue(std::shared_ptr<Exchange> exchange);
    void add(const std::shared_ptr<Exchange>& exchange);
    // The curl handle, made with the first admitted transfer: it takes two
    // descriptors (its wake-up pair), which a waiting client does not hold.
    Expected<void, std::string> make_handle();
    void watch(curl_socket_t fd, int what);
    void forget(curl_socket_t fd);
    void arm(curl_socket_t fd, const std::shared_ptr<Socket>& socket);
    void socket_ready(curl_socket_t fd, const std::shared_ptr<Socket>& socket, int flags);
    void timer_fired();
    void collect_finished();
    void finish(Exchange& exchange, CURLcode result);
    // Called once no thread runs the context any more.
    void cancel_all();

    asio::any_io_executor m_executor;
    asio::strand<asio::any_io_executor> m_strand;
    asio::steady_timer m_timer;
    CURLM* m_multi = nullptr;
    bool m_closing = false;
    // Set when the context shuts down; from then on nothing goes through the strand.
    bool m_shut_down = false;
    std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> m_sockets;
    std::unordered_map<CURL*, std::shared_ptr<Exchange>> m_active;
    std::unordered_map<Exchange*, std::shared_ptr<Exchange>> m_queued;
};

template <class Token>
auto CurlMulti::async_wait(std::shared_ptr<Exchange> exchange, Stage stage, Token&& token)
{
    return asio::async_initiate<Token, void()>(
        [this, self = shared_from_this(), exchange = std::move(exchange), stage](auto handler) mutable {
            asio::dispatch(m_strand, [self, exchange, stage, handler = std::move(handler)]() mutable {
                if (exchange->stage >= stage) {
                    auto executor = asio::get_associated_executor(handler);
                    asio::post(executor, std::move(handler));
                    return;
                }
                exchange->wait_stage = stage;
                exchange->waiter = std::make_unique<Exchange::WaiterFor<decltype(handler)>>(std::move(handler));
            });
        },
        token);
}

template <class Token>
auto CurlMulti::async_drain(std::shared_ptr<Exchange> exchange, Response::BodySink sink, Token&& token)
{
    return asio::async_initiate<Token, void()>(
        [this, self = shared_from_this(), exchange = std::move(exchange), sink = std::move(sink)](auto handler) mutable {
            asio::dispatch(m_strand, [self, exchange, sink = std::move(sink), handler = std::move(handler)]() mutable {
                if (!exchange->body.empty() && !sink(exchange->body))
                    exchange->sink_refused = true;
                std::string().swap(exchange->body);
                if (exchange->stage < Stage::Done && !exchange->sink_refused) {
                    exchange->sink = std::move(sink);
                    exchange->wait_stage = Stage::Done;
                    exchange->waiter = std::make_unique<Exchange::WaiterFor<decltype(handler)>>(std::move(handler));
                    return;
                }
                if (exchange->stage < Stage::Done)
                    self->finish(*exchange, CURLE_WRITE_ERROR);
                auto executor = asio::get_associated_executor(handler);
                asio::post(executor, std::move(handler));
            });
        },
        token);
}

} // namespace vesper::http::detail
