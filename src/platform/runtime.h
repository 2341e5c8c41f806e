#pragma once
// The asynchronous runtime: a pool of workers running C++20 coroutines, and a
// separate pool for blocking work.
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace vesper {

class Runtime {
public:
    // One worker per available processor unless VESPER_RUNTIME_WORKERS says otherwise.
    explicit Runtime(std::size_t workers = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor() { return m_io.get_executor(); }
    asio::io_context& io_context() { return m_io; }
    std::size_t worker_count() const { return m_threads.size(); }

    // Runs a coroutine as a detached task; an escaped exception is logged.
    void spawn(asio::awaitable<void> task);

    // Runs fn on the blocking pool and resumes the caller on its own executor
    // with fn's (non-void) result; an exception of fn is rethrown there.
    template <class F>
    auto run_blocking(F fn) -> asio::awaitable<std::invoke_result_t<F>>;

    asio::thread_pool& blocking_pool() { return m_blocking; }

    // Stops the workers and joins them.
    void shutdown();

private:
    asio::io_context m_io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    std::vector<std::thread> m_threads;
    asio::thread_pool m_blocking{2};
};

// Suspends the calling coroutine for the given time.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

template <class F>
auto Runtime::run_blocking(F fn) -> asio::awaitable<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto resume_on = co_await asio::this_coro::executor;
    // A named initiation: GCC 12 mishandles closures created inside a
    // co_await expression (their captures are copied bitwise).
    auto initiation = [this, fn = std::move(fn), resume_on](auto handler) mutable {
        asio::post(m_blocking, [fn = std::move(fn), handler = std::move(handler), resume_on]() mutable {
            std::exception_ptr error;
            std::optional<R> result;
            try {
                result.emplace(fn());
            } catch (...) {
                error = std::current_exception();
            }
            asio::post(resume_on, [handler = std::move(handler), error, result = std::move(result)]() mutable {
                std::move(handler)(error, std::move(result));
            });
        });
    };
    auto result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<R>)>(
        std::move(initiation), asio::use_awaitable);
    co_return std::move(*result);
}

} // namespace vesper
