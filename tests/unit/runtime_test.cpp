// The runtime's workers, blocking pool and asynchronous mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/async_mutex.h"
#include "platform/runtime.h"

using namespace vesper;
using namespace std::chrono_literals;

namespace {

struct Overlap {
    std::atomic<int> inside{0}, most{0}, done{0};
    std::promise<void> all_done;
};

// Coroutine parameters live in the frame; lambda captures would not.
asio::awaitable<void> overlapping_sleep(Overlap* o, int total)
{
    int now = ++o->inside;
    int seen = o->most.load();
    while (now > seen && !o->most.compare_exchange_weak(seen, now)) {
    }
    co_await sleep_for(50ms);
    --o->inside;
    if (++o->done == total)
        o->all_done.set_value();
}

asio::awaitable<void> blocking_call(Runtime* runtime, std::promise<std::pair<int, bool>>* result)
{
    auto worker = std::this_thread::get_id();
    int value = co_await runtime->run_blocking([worker] { return std::this_thread::get_id() != worker ? 42 : -1; });
    result->set_value({value, std::this_thread::get_id() == worker});
}

struct Queue {
    AsyncMutex mutex;
    std::atomic<int> holders{0}, violations{0}, done{0};
    std::vector<int> order;
    std::promise<void> finished;
};

asio::awaitable<void> take_turn(Queue* q, int i, int total, std::promise<void>* asked)
{
    auto lock_op = q->mutex.lock();
    asked->set_value();
    auto guard = co_await std::move(lock_op);
    if (++q->holders != 1)
        ++q->violations;
    q->order.push_back(i);
    co_await sleep_for(1ms);
    --q->holders;
    guard.release();
    if (++q->done == total)
        q->finished.set_value();
}

} // namespace

TEST(Runtime, RunsDetachedTasksConcurrently)
{
    Runtime runtime(4);
    Overlap overlap;
    for (int i = 0; i < 8; ++i)
        runtime.spawn(overlapping_sleep(&overlap, 8));
    ASSERT_EQ(overlap.all_done.get_future().wait_for(5s), std::future_status::ready);
    // Sleeping tasks hold no worker: all eight overlap on four workers.
    EXPECT_EQ(overlap.most.load(), 8);
}

TEST(Runtime, BlockingWorkResumesTheTaskWithItsResult)
{
    Runtime runtime(1);
    std::promise<std::pair<int, bool>> result;
    auto future = result.get_future();
    runtime.spawn(blocking_call(&runtime, &result));
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(), std::make_pair(42, true));
}

TEST(AsyncMutex, ExcludesAndServesWaitersInOrder)
{
    Runtime runtime(4);
    Queue queue;
    constexpr int kTasks = 50;
    std::vector<std::promise<void>> asked(kTasks);

    // Hold the lock while the tasks queue up, so their order is the order they asked.
    ASSERT_TRUE(queue.mutex.try_lock());
    for (int i = 0; i < kTasks; ++i) {
        runtime.spawn(take_turn(&queue, i, kTasks, &asked[i]));
        asked[i].get_future().wait();
        std::this_thread::sleep_for(2ms);
    }
    queue.mutex.unlock();
    ASSERT_EQ(queue.finished.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(queue.violations.load(), 0);
    ASSERT_EQ(queue.order.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i)
        EXPECT_EQ(queue.order[i], i);
}
