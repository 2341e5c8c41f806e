/*
 * A lock for asio coroutines: lock() queues the caller's completion handler while the mutex is
 * held, and unlock() passes ownership straight to the oldest queued handler by posting it to that
 * handler's associated executor, so m_locked stays true from one holder to the next. The
 * std::mutex guards only the flag and the queue and is never held while a handler is resumed.
 * try_lock takes the lock only when it is free and never queues. A Guard unlocks at most once, on
 * release() or destruction, and a moved-from Guard unlocks nothing.
 */
#pragma once
// A mutex that suspends a waiting coroutine instead of blocking its thread.
// Waiters are resumed in the order in which they asked.
#include <deque>
#include <memory>
#include <mutex>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace vesper {

class AsyncMutex {
public:
    class Guard {
    public:
        explicit Guard(AsyncMutex* mutex) : m_mutex(mutex) {}
        Guard(Guard&& other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() { release(); }
        void release()
        {
            if (m_mutex)
                std::exchange(m_mutex, nullptr)->unlock();
        }

    private:
        AsyncMutex* m_mutex;
    };

    // co_await mutex.lock() gives a guard that unlocks when it goes away.
    asio::awaitable<Guard> lock()
    {
        // Even an uncontended lock completes through a post to the handler's executor rather than
        // inline, so the coroutine always resumes from that executor's queue.
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [this](auto handler) { enqueue(std::move(handler)); }, asio::use_awaitable);
        co_return Guard(this);
    }

    bool try_lock()
    {
        std::lock_guard lock(m_state);
        if (m_locked)
            return false;
        m_locked = true;
        return true;
    }

    // With no waiters the flag is cleared; otherwise it stays set and the popped waiter becomes
    // the owner without the mutex ever looking free.
    void unlock()
    {
        std::unique_ptr<Waiter> next;
        {
            std::lock_guard lock(m_state);
            if (m_waiters.empty()) {
                m_locked = false;
                return;
            }
            next = std::move(m_waiters.front());
            m_waiters.pop_front();
        }
        // Ownership passes straight to the next waiter.
        next->resume();
    }

private:
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void resume() = 0;
    };

    template <class Handler>
    struct WaiterFor final : Waiter {
        explicit WaiterFor(Handler h) : handler(std::move(h)) {}
        void resume() override
        {
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, std::move(handler));
        }
        Handler handler;
    };

    template <class Handler>
    void enqueue(Handler handler)
    {
        auto waiter = std::make_unique<WaiterFor<Handler>>(std::move(handler));
        {
            std::lock_guard lock(m_state);
            // Taking the flag and queuing happen under one lock of m_state, so an unlock on
            // another thread cannot slip between the check and the push and leave this waiter
            // stranded.
            if (m_locked) {
                m_waiters.push_back(std::move(waiter));
                return;
            }
            m_locked = true;
        }
        waiter->resume();
    }

    std::mutex m_state;
    bool m_locked = false;
    std::deque<std::unique_ptr<Waiter>> m_waiters;
};

} // namespace vesper
