// The runtime's workers, blocking pool and asynchronous mutex, and what
// its shutdown does to calls still waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "fake_services/https_server.h"
#include "lib/dispatch.h"
#include "platform/app_context.h"
#include "platform/async_mutex.h"
#include "platform/runtime.h"
#include "platform/unavailable_services.h"
#include "support/invoke.h"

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
    constexpr int kTasks = 50;
    // On four workers the holders never overlap; on one, each task has
    // queued for the lock before the next one starts, so the order they are
    // served in can only be the order they asked in.
    for (std::size_t workers : {4u, 1u}) {
        SCOPED_TRACE(workers);
        Runtime runtime(workers);
        Queue queue;
        std::vector<std::promise<void>> asked(kTasks);
        ASSERT_TRUE(queue.mutex.try_lock());
        for (int i = 0; i < kTasks; ++i)
            runtime.spawn(take_turn(&queue, i, kTasks, &asked[i]));
        for (auto& a : asked)
            a.get_future().wait();
        queue.mutex.unlock();
        ASSERT_EQ(queue.finished.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_EQ(queue.violations.load(), 0);
        ASSERT_EQ(queue.order.size(), static_cast<std::size_t>(kTasks));
        if (workers == 1)
            for (int i = 0; i < kTasks; ++i)
                EXPECT_EQ(queue.order[i], i);
    }
}

namespace {

struct Tally {
    std::atomic<int> answered{0}, rejected{0}, dropped{0};
};

// Counts how a call ended; one dropped unanswered is rejected by the bridge.
class CountingResponder final : public Responder {
public:
    explicit CountingResponder(Tally& tally) : m_tally(tally) {}
    ~CountingResponder() override
    {
        if (!m_done)
            ++m_tally.dropped;
    }
    void respond(Reply reply) override
    {
        m_done = true;
        ++(reply.ok ? m_tally.answered : m_tally.rejected);
    }

private:
    Tally& m_tally;
    bool m_done = false;
};

} // namespace

TEST(RuntimeShutdown, CallsWaitingForTheNetworkAreAllRejected)
{
    // A player service that takes every request and never answers.
    auto gate = std::make_shared<fake::ReplyGate>();
    fake::HttpsServer server([gate](const fake::RecordedRequest&) {
        auto reply = fake::ScriptedReply::bytes("", "application/octet-stream");
        reply.gate = gate;
        return reply;
    });
    test::TempDir home;
    auto ca_file = home.path() / "ca.pem";
    std::ofstream(ca_file) << server.ca_pem();
    ::setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");

    constexpr int kCalls = 100;
    Tally tally;
    {
        auto services = ServiceSettings::from_environment();
        services.player_service = server.base_url();
        AppContext app(Paths::make(home.path(), {}), services, std::make_unique<UnavailableClipboard>("none"),
                       std::make_unique<NoNotifications>());
        app.set_runtime(std::make_unique<Runtime>(4));
        for (int i = 0; i < kCalls; ++i) {
            auto args = parse_json_doc(R"({"query":"Reed"})");
            ASSERT_TRUE(args);
            ASSERT_TRUE(dispatch_command(app, {"player_lookup", std::move(*args), std::make_shared<CountingResponder>(tally)}));
        }
        // Every call has sent its request and waits for the reply.
        for (int waited = 0; server.requests().size() < std::size_t{kCalls} && waited < 6000; ++waited)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(server.requests().size(), std::size_t{kCalls});
        EXPECT_EQ(tally.answered + tally.rejected + tally.dropped, 0);
    }
    EXPECT_EQ(tally.answered, 0);
    EXPECT_EQ(tally.rejected + tally.dropped, kCalls);
    gate->open();
}
