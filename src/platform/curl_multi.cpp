/*
 * Drives libcurl's multi interface on an asio strand. start posts each Exchange to the strand,
 * queue waits for a TransferSlots slot for its host, and add hands the easy handle to the multi
 * handle, made on first use. Curl's socket callback has watch and arm wait on each descriptor
 * through asio; every readiness or timer expiry runs curl_multi_socket_action, then
 * collect_finished. The header and body callbacks fill the Exchange and advance its Stage to Head,
 * then Done, completing any waiter. finish, abandon and cancel_all take transfers out and free
 * their slots; TransferRegistry lets shutdown cancel every live multi of a context.
 */
#include "platform/curl_multi.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/app_error.h"
#include "platform/curl_client.h"

namespace vesper::http::detail {

namespace {

std::once_flag g_curl_init;

// Header lines end in "\r\n": "Server: x\r\n" becomes "Server: x", and the blank line ending a
// head becomes empty.
std::string_view trim_line(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Only spaces and tabs: a value " v \t" becomes "v".
std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// "30 s", "0.3 s"
std::string seconds_text(std::chrono::milliseconds time)
{
    // {:g} drops trailing zeros: 30000 ms gives "30 s", 300 ms "0.3 s", 1500 ms "1.5 s".
    return fmt::format("{:g} s", static_cast<double>(time.count()) / 1000.0);
}

} // namespace

Exchange::Exchange() = default;

// Each resource is freed only if set, so an Exchange that failed halfway through prepare is freed
// too.
Exchange::~Exchange()
{
    if (easy)
        curl_easy_cleanup(easy);
    if (header_list)
        curl_slist_free_all(header_list);
    if (ca_store)
        X509_STORE_free(ca_store);
}

std::string Exchange::error_text() const
{
    // The body limit comes first: a declared length over it ends as CURLE_FILESIZE_EXCEEDED and an
    // overflowing body as over_limit. A saved errno from on_open_socket (say EMFILE) gives the
    // system's text rather than curl's "Couldn't connect".
    if (over_limit || result == CURLE_FILESIZE_EXCEEDED)
        return body_limit_text(body_limit);
    if (sink_refused)
        return "the body could not be stored";
    if (result == CURLE_COULDNT_CONNECT && socket_errno != 0)
        return os_error_text(socket_errno);
    std::string_view detail = error_buffer;
    if (!head_received && (result == CURLE_OUT_OF_MEMORY || detail.starts_with("Too large response headers"))) {
        // Curl's bounds on a reply's head: a line of 100 KiB, 300 KiB in all.
        curl_off_t request_bytes = 0;
        curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes);
        // Only after the request went out (request bytes above 0) is this failure taken as an
        // oversized reply head; otherwise curl's own text stands.
        if (request_bytes > 0)
            return "response header too large";
    }
    if (result == CURLE_OPERATION_TIMEDOUT) {
        // Which wait ran out: the connection's, or a stall once the request was out.
        const std::string host = url_host(url);
        curl_off_t request_bytes = 0;
        curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes);
        // No request bytes: the request never went out. awaited_peer is set when curl asked to
        // read a socket this exchange opened, so "no answer from h within 30 s" is chosen over "no
        // connection to h within 30 s".
        if (request_bytes == 0)
            return fmt::format("{} {} within {}", awaited_peer ? "no answer from" : "no connection to", host,
                               seconds_text(timeouts.connect));
        // The request went out but neither head nor body bytes came back.
        if (head_bytes == 0 && received == 0)
            return fmt::format("no answer from {} within {}", host, seconds_text(timeouts.stall));
        return fmt::format("the transfer from {} stalled: less than {} bytes a second for {}", host,
                           timeouts.stall_bytes_per_second, seconds_text(timeouts.stall));
    }
    if (detail.empty())
        return curl_easy_strerror(result);
    return std::string(trim_line(detail));
}

void Exchange::advance(Stage to)
{
    // Stages only move forward. A waiter for Done is not woken by Head; the waiter is moved out
    // before complete() so exchange->waiter is empty whatever the completion does.
    if (to <= stage)
        return;
    stage = to;
    if (waiter && stage >= wait_stage) {
        auto w = std::move(waiter);
        w->complete();
    }
}

// The timer is bound to the strand; descriptor waits use m_executor, and arm binds their handlers
// to the strand.
CurlMulti::CurlMulti(asio::any_io_executor executor)
    : m_executor(executor)
    , m_strand(asio::make_strand(executor))
    , m_timer(m_strand)
{
}

Expected<std::shared_ptr<CurlMulti>, std::string> CurlMulti::create(asio::any_io_executor executor)
{
    CURLcode init = CURLE_OK;
    // curl_global_init runs once in the process, whichever multi is created first.
    std::call_once(g_curl_init, [&] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init != CURLE_OK)
        return unexpected(fmt::format("cannot initialise libcurl: {}", curl_easy_strerror(init)));

    std::shared_ptr<CurlMulti> multi(new CurlMulti(executor));
    // The registry keeps a weak pointer, so it never keeps a multi alive; the multi handle itself
    // is made later, by add, on the strand.
    asio::use_service<TransferRegistry>(asio::query(multi->m_executor, asio::execution::context)).add(multi);
    return multi;
}

Expected<void, std::string> CurlMulti::make_handle()
{
    m_multi = curl_multi_init();
    if (!m_multi)
        return unexpected(std::string("cannot create a libcurl multi handle"));
    // Callbacks get this as raw user data; the handle is cleaned up in the destructor, before the
    // object goes.
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::on_socket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::on_timer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    return {};
}

CurlMulti::~CurlMulti()
{
    // Set first: removing handles and cleaning up the multi can call on_socket, on_timer and
    // on_close_socket, which return early on m_closing. The descriptors are released rather than
    // closed, since curl closes them itself through on_close_socket.
    m_closing = true;
    m_timer.cancel();
    for (auto& [fd, socket] : m_sockets) {
        socket->released = true;
        asio::error_code ignored;
        socket->descriptor.cancel(ignored);
        socket->descriptor.release();
    }
    m_sockets.clear();
    if (m_multi) {
        for (auto& [easy, exchange] : m_active) {
            curl_multi_remove_handle(m_multi, easy);
            exchange->in_multi = false;
        }
        m_active.clear();
        curl_multi_cleanup(m_multi);
    }
}

void CurlMulti::attach_callbacks(Exchange& exchange)
{
    CURL* easy = exchange.easy;
    // The Exchange's address goes to curl (and to on_socket through CURLOPT_PRIVATE), so it must
    // stay put while the handle lives; the shared_ptr held by m_queued, m_active or the response
    // keeps it.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &exchange);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, exchange.error_buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlMulti::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlMulti::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    // A declared length over the limit fails the transfer before its body.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.body_limit.bytes));
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlMulti::on_open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::on_close_socket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

void TransferRegistry::add(const std::shared_ptr<CurlMulti>& multi)
{
    std::lock_guard lock(m_mutex);
    // Expired entries are dropped on each add, so the list does not grow past the live multis.
    std::erase_if(m_multis, [](const std::weak_ptr<CurlMulti>& weak) { return weak.expired(); });
    m_multis.push_back(multi);
}

void TransferRegistry::shutdown()
{
    std::vector<std::weak_ptr<CurlMulti>> multis;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out under the lock and cancelled outside it, so cancel_all never runs under the
        // registry mutex; a multi added afterwards is not cancelled by this call.
        multis.swap(m_multis);
    }
    for (auto& weak : multis)
        if (auto multi = weak.lock())
            multi->cancel_all();
}

void CurlMulti::cancel_all()
{
    // Afterwards start fails new exchanges at once and abandon does nothing.
    m_shut_down = true;
    m_timer.cancel();
    std::vector<std::unique_ptr<Exchange::Waiter>> waiters;
    auto end = [&](Exchange& exchange) {
        exchange.slot.reset();
        exchange.result = CURLE_ABORTED_BY_CALLBACK;
        // Set directly rather than through advance, so no waiter is completed; the collected
        // waiters are dropped only after both maps are emptied.
        exchange.stage = Stage::Done;
        if (exchange.waiter)
            waiters.push_back(std::move(exchange.waiter));
    };
    // A waiting transfer leaves the queue; one admitted meanwhile gives its slot back.
    auto queued = std::move(m_queued);
    m_queued.clear();
    for (auto& [raw, exchange] : queued) {
        // Withdraws the pending request for a slot; a slot granted meanwhile is reset by end.
        TransferSlots::process().withdraw(exchange->slot_host, exchange->ticket);
        end(*exchange);
    }
    auto active = std::move(m_active);
    m_active.clear();
    for (auto& [easy, exchange] : active) {
        curl_multi_remove_handle(m_multi, easy);
        exchange->in_multi = false;
        end(*exchange);
    }
    // Dropping a handler unwinds its coroutine through the context, as the
    // context does with every other handler it still holds.
    waiters.clear();
}

void CurlMulti::start(std::shared_ptr<Exchange> exchange)
{
    if (m_shut_down) {
        exchange->result = CURLE_ABORTED_BY_CALLBACK;
        exchange->advance(Stage::Done);
        return;
    }
    // dispatch runs queue inline when already on the strand, else posts it there.
    asio::dispatch(m_strand, [self = shared_from_this(), exchange = std::move(exchange)]() mutable {
        self->queue(std::move(exchange));
    });
}

void CurlMulti::queue(std::shared_ptr<Exchange> exchange)
{
    // The exchange sits in m_queued until admitted, so cancel_all can still find it; the admission
    // callback holds self and exchange until the slot comes.
    exchange->slot_host = url_authority(exchange->url);
    m_queued.emplace(exchange.get(), exchange);
    // Admission runs on the thread that freed the slot: it only hands the
    // transfer over to this strand.
    exchange->ticket = TransferSlots::process().request(
        exchange->slot_host, [self = shared_from_this(), exchange](TransferSlots::Slot slot) {
            exchange->slot = std::move(slot);
            asio::post(self->m_strand, [self, exchange] { self->add(exchange); });
        });
}

void CurlMulti::add(const std::shared_ptr<Exchange>& exchange)
{
    m_queued.erase(exchange.get());
    // The text goes into error_buffer, cut to its size by snprintf, since error_text reads the
    // buffer; the slot is given back because the transfer never runs.
    auto fail = [&](std::string_view text) {
        std::snprintf(exchange->error_buffer, sizeof exchange->error_buffer, "%.*s", static_cast<int>(text.size()),
                      text.data());
        exchange->result = CURLE_FAILED_INIT;
        exchange->slot.reset();
        exchange->advance(Stage::Done);
    };
    if (!m_multi) {
        if (auto made = make_handle(); !made)
            return fail(made.error());
    }
    CURLMcode rc = curl_multi_add_handle(m_multi, exchange->easy);
    if (rc != CURLM_OK)
        return fail(curl_multi_strerror(rc));
    exchange->in_multi = true;
    m_active.emplace(exchange->easy, exchange);
}

void CurlMulti::abandon(std::shared_ptr<Exchange> exchange)
{
    if (m_shut_down)
        return; // cancel_all took every transfer out
    asio::dispatch(m_strand, [self = shared_from_this(), exchange = std::move(exchange)]() mutable {
        // in_multi false means the transfer already finished or was never added.
        if (!exchange->in_multi)
            return;
        curl_multi_remove_handle(self->m_multi, exchange->easy);
        exchange->in_multi = false;
        exchange->slot.reset();
        self->m_active.erase(exchange->easy);
    });
}

// Curl tells which sockets it wants watched, and for what.
int CurlMulti::on_socket(CURL* easy, curl_socket_t fd, int what, void* userp, void*)
{
    auto* self = static_cast<CurlMulti*>(userp);
    if (self->m_closing)
        return 0;
    // A connection still being made is watched for output only (a name
    // look-up's own pipe is watched for input).
    Exchange* exchange = nullptr;
    // Curl asking to read a socket this exchange opened means the connection was up and a reply
    // was awaited; a resolver pipe is not in connection_sockets and does not count.
    if ((what & CURL_POLL_IN) && curl_easy_getinfo(easy, CURLINFO_PRIVATE, &exchange) == CURLE_OK && exchange &&
        std::find(exchange->connection_sockets.begin(), exchange->connection_sockets.end(), fd) !=
            exchange->connection_sockets.end())
        exchange->awaited_peer = true;
    if (what == CURL_POLL_REMOVE)
        self->forget(fd);
    else
        self->watch(fd, what);
    return 0;
}

int CurlMulti::on_timer(CURLM*, long timeout_ms, void* userp)
{
    auto* self = static_cast<CurlMulti*>(userp);
    if (self->m_closing)
        return 0;
    // A negative timeout means curl wants no timer.
    if (timeout_ms < 0) {
        self->m_timer.cancel();
        return 0;
    }
    // Curl must not be re-entered from its own callback: the timer runs it later.
    self->m_timer.expires_after(std::chrono::milliseconds(timeout_ms));
    self->m_timer.async_wait(asio::bind_executor(self->m_strand, [weak = self->weak_from_this()](asio::error_code ec) {
        if (ec)
            return;
        if (auto multi = weak.lock())
            multi->timer_fired();
    }));
    return 0;
}

// Opened here to keep the system's error: a shortage of descriptors is
// reported as what it is, not as a failed connection.
curl_socket_t CurlMulti::on_open_socket(void* clientp, curlsocktype, curl_sockaddr* address)
{
    auto* exchange = static_cast<Exchange*>(clientp);
    // SOCK_CLOEXEC keeps the socket from child processes; the number is recorded for on_socket's
    // awaited_peer check.
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) {
        exchange->socket_errno = errno;
        return CURL_SOCKET_BAD;
    }
    exchange->connection_sockets.push_back(fd);
    return fd;
}

// A socket about to be closed must leave the reactor first, since its number
// may be reused at once.
int CurlMulti::on_close_socket(void* clientp, curl_socket_t fd)
{
    auto* self = static_cast<CurlMulti*>(clientp);
    // While closing, the destructor has already released every Socket.
    if (!self->m_closing)
        self->forget(fd);
    return ::close(fd);
}

size_t CurlMulti::on_header(char* data, size_t size, size_t count, void* userp)
{
    auto* exchange = static_cast<Exchange*>(userp);
    std::size_t n = size * count;
    // Counts every head line, interim heads and trailers included, for error_text. For "HTTP/1.1
    // 100 Continue", blank, "HTTP/1.1 200 OK", "Content-Length: 5", blank, the status becomes 200
    // with one header.
    exchange->head_bytes += n;
    if (exchange->head_received)
        return n; // trailers
    std::string_view line = trim_line(std::string_view(data, n));
    // A status line starts a new head and drops lines of any earlier interim one; a line with no
    // colon is skipped.
    if (line.starts_with("HTTP/")) {
        exchange->pending_headers.clear();
        return n;
    }
    if (!line.empty()) {
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            auto name = line.substr(0, colon);
            auto value = trim_blanks(line.substr(colon + 1));
            exchange->pending_headers.push_back({std::string(name), std::string(value)});
        }
        return n;
    }
    // The end of a head: interim (1xx) answers are passed over; redirects are
    // followed by the client, one exchange each.
    long code = 0;
    curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200)
        return n;
    exchange->status = code;
    exchange->headers = std::move(exchange->pending_headers);
    exchange->head_received = true;
    // A declared length (within the limit, or curl has failed already) is
    // taken at once, so the body is never moved while it grows.
    curl_off_t length = -1;
    // A Content-Length of 5000 under a 1 MiB limit reserves 5000 bytes; one over the limit has
    // already failed through CURLOPT_MAXFILESIZE_LARGE.
    if (curl_easy_getinfo(exchange->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        static_cast<std::uint64_t>(length) <= exchange->body_limit.bytes)
        exchange->body.reserve(static_cast<std::size_t>(length));
    exchange->advance(Stage::Head);
    return n;
}

size_t CurlMulti::on_body(char* data, size_t size, size_t count, void* userp)
{
    auto* exchange = static_cast<Exchange*>(userp);
    std::size_t n = size * count;
    // If on_header has not completed a head, the first body bytes do, with the status and headers
    // gathered so far.
    if (!exchange->head_received) {
        // A body curl hands over belongs to the final response.
        curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &exchange->status);
        exchange->headers = std::move(exchange->pending_headers);
        exchange->head_received = true;
        exchange->advance(Stage::Head);
    }
    // Compared by subtraction, and received never exceeds the limit, so nothing wraps: limit 10,
    // received 8, n 3 gives 3 > 2, over the limit.
    if (n > exchange->body_limit.bytes - exchange->received) {
        // Returning short ends the transfer at once; what came is dropped.
        exchange->over_limit = true;
        std::string().swap(exchange->body);
        return 0;
    }
    exchange->received += n;
    // With a sink from body_into, bytes go straight to it and body stays empty.
    if (exchange->sink) {
        if (exchange->sink(std::string_view(data, n)))
            return n;
        exchange->sink_refused = true;
        return 0;
    }
    exchange->body.append(data, n);
    return n;
}

void CurlMulti::watch(curl_socket_t fd, int what)
{
    // operator[] makes the entry on the first call for a descriptor; wanted is replaced and arm
    // starts only waits not already pending.
    auto& socket = m_sockets[fd];
    if (!socket)
        socket = std::make_shared<Socket>(m_executor, fd);
    socket->wanted = what;
    arm(fd, socket);
}

void CurlMulti::forget(curl_socket_t fd)
{
    auto it = m_sockets.find(fd);
    if (it == m_sockets.end())
        return;
    auto socket = std::move(it->second);
    m_sockets.erase(it);
    // release gives the descriptor up without closing it, as curl owns it; cancel ends pending
    // waits with operation_aborted, and released stops any handler already queued.
    socket->released = true;
    asio::error_code ignored;
    socket->descriptor.cancel(ignored);
    socket->descriptor.release();
}

void CurlMulti::arm(curl_socket_t fd, const std::shared_ptr<Socket>& socket)
{
    // Each handler first clears its own pending flag so a later arm can wait again; an error other
    // than cancellation reaches curl as CURL_CSELECT_ERR. A socket wanted for both directions gets
    // two separate waits.
    auto handler = [this, weak = weak_from_this(), fd, socket](int flag, asio::error_code ec) {
        if (flag == CURL_CSELECT_IN)
            socket->reading = false;
        else
            socket->writing = false;
        if (socket->released || ec == asio::error::operation_aborted)
            return;
        auto self = weak.lock();
        if (!self)
            return;
        socket_ready(fd, socket, ec ? CURL_CSELECT_ERR : flag);
    };
    if ((socket->wanted & CURL_POLL_IN) && !socket->reading) {
        socket->reading = true;
        socket->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                      asio::bind_executor(m_strand, [handler](asio::error_code ec) {
                                          handler(CURL_CSELECT_IN, ec);
                                      }));
    }
    if ((socket->wanted & CURL_POLL_OUT) && !socket->writing) {
        socket->writing = true;
        socket->descriptor.async_wait(asio::posix::descriptor_base::wait_write,
                                      asio::bind_executor(m_strand, [handler](asio::error_code ec) {
                                          handler(CURL_CSELECT_OUT, ec);
                                      }));
    }
}

void CurlMulti::socket_ready(curl_socket_t fd, const std::shared_ptr<Socket>& socket, int flags)
{
    int running = 0;
    curl_multi_socket_action(m_multi, fd, flags, &running);
    collect_finished();
    // curl_multi_socket_action can forget the socket, or reuse its number for a new Socket that
    // watch already armed, so it is re-armed only when the same Socket is still registered.
    auto it = m_sockets.find(fd);
    if (it != m_sockets.end() && it->second == socket)
        arm(fd, socket);
}

void CurlMulti::timer_fired()
{
    int running = 0;
    curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
    collect_finished();
}

void CurlMulti::collect_finished()
{
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        // Only exchanges still in m_active are finished; one abandoned earlier is skipped.
        auto it = m_active.find(msg->easy_handle);
        if (it == m_active.end())
            continue;
        auto exchange = it->second;
        finish(*exchange, msg->data.result);
    }
}

void CurlMulti::finish(Exchange& exchange, CURLcode result)
{
    exchange.result = result;
    // A transfer that succeeded without a head being completed by on_header or on_body still gets
    // its status and headers here.
    if (result == CURLE_OK && !exchange.head_received) {
        curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &exchange.status);
        exchange.headers = std::move(exchange.pending_headers);
        exchange.head_received = true;
    }
    curl_multi_remove_handle(m_multi, exchange.easy);
    exchange.in_multi = false;
    exchange.slot.reset();
    // A copy of the shared_ptr, so erasing the map entry cannot destroy the Exchange before
    // advance has run.
    auto keep = m_active[exchange.easy];
    m_active.erase(exchange.easy);
    exchange.advance(Stage::Done);
}

} // namespace vesper::http::detail
