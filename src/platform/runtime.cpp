/*
 * Runs coroutines on an io_context served by worker threads, with a separate two-thread pool for
 * blocking work. The constructor starts the workers under a work guard, so run() does not return
 * while the context is idle. shutdown drops the guard, stops the context, joins the workers, then
 * stops and joins the blocking pool; the destructor calls it.
 */
#include "platform/runtime.h"

#include <cstdlib>
#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "platform/log.h"

namespace vesper {

namespace {

std::size_t default_workers()
{
    // A value outside 1..1024, or one without leading digits, falls back to the processor count;
    // "8x" counts as 8, because only the start must parse.
    if (const char* env = std::getenv("VESPER_RUNTIME_WORKERS")) {
        char* end = nullptr;
        long n = std::strtol(env, &end, 10);
        if (end != env && n > 0 && n <= 1024)
            return static_cast<std::size_t>(n);
    }
    auto n = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 when the count is unknown, so at least one worker is
    // started.
    return n == 0 ? 1 : n;
}

} // namespace

Runtime::Runtime(std::size_t workers)
    : m_work(asio::make_work_guard(m_io))
{
    if (workers == 0)
        workers = default_workers();
    m_threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        m_threads.emplace_back([this] { m_io.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown()
{
    // m_work also serves as the once-only flag: a second call, for example from the destructor
    // after an explicit shutdown, finds it reset and does nothing.
    if (m_work) {
        m_work.reset();
        m_io.stop();
        for (auto& thread : m_threads)
            if (thread.joinable())
                thread.join();
        m_blocking.stop();
        m_blocking.join();
    }
}

void Runtime::spawn(asio::awaitable<void> task)
{
    // The completion handler receives any exception that escaped the task and logs its message; a
    // normal completion does nothing.
    asio::co_spawn(m_io, std::move(task), [](std::exception_ptr error) {
        if (!error)
            return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            LOG_ERROR("vesper_lib::runtime", "Task ended with an exception: {}", e.what());
        } catch (...) {
            LOG_ERROR("vesper_lib::runtime", "Task ended with an unknown exception");
        }
    });
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration)
{
    // The timer is bound to the coroutine's own executor, so the caller resumes there after the
    // wait.
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

} // namespace vesper
