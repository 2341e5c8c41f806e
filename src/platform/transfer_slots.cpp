/*
 * Counts open transfers per host and in total, and queues requests that find no room. request
 * either admits at once or appends the callback to the host's queue. The Slot it hands over calls
 * release when reset or destroyed; release lowers the counts and runs admit_waiting, which admits
 * the oldest waiting ticket among hosts below their bound. withdraw removes a queued request. One
 * mutex guards all counters and the host map, and release and withdraw erase a host entry once it
 * has nothing open and nothing waiting.
 */
#include "platform/transfer_slots.h"

#include <sys/resource.h>

#include <algorithm>
#include <utility>

namespace vesper::http::detail {

namespace {

// Caps the total; at three quarters per host, one host holds at most 192.
constexpr std::size_t kMostOpen = 256;

} // namespace

// The moved-from slot loses its owner pointer, so only one of the two ever releases.
TransferSlots::Slot::Slot(Slot&& other) noexcept
    : m_slots(std::exchange(other.m_slots, nullptr)), m_host(std::move(other.m_host))
{
}

TransferSlots::Slot& TransferSlots::Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        // The slot held so far is given back before the other's is taken over.
        reset();
        m_slots = std::exchange(other.m_slots, nullptr);
        m_host = std::move(other.m_host);
    }
    return *this;
}

TransferSlots::Slot::~Slot() { reset(); }

void TransferSlots::Slot::reset()
{
    // Clearing the pointer first makes a second reset, or the destructor after a reset, do
    // nothing.
    if (auto* slots = std::exchange(m_slots, nullptr))
        slots->release(m_host);
}

// The total is raised to at least 1 and per_host is clamped to 1..total: {0, 5} becomes {1, 1} and
// {10, 20} becomes {10, 10}.
TransferSlots::TransferSlots(Bounds bounds)
    : m_bounds{std::max<std::size_t>(bounds.total, 1),
               std::clamp<std::size_t>(bounds.per_host, 1, std::max<std::size_t>(bounds.total, 1))}
{
}

TransferSlots::Bounds TransferSlots::bounds_for_descriptors(std::uint64_t limit)
{
    // A limit of 1024 gives a total of 128 and 96 per host. A limit of 4 gives 0, which is raised
    // to 1, and 1 per host. Any limit of 4096 or more hits the cap: 256 in total and 192 per host.
    const auto total = static_cast<std::size_t>(std::clamp<std::uint64_t>(limit / 8, 1, kMostOpen));
    return {total, std::max<std::size_t>(total * 3 / 4, 1)};
}

TransferSlots& TransferSlots::process()
{
    // Built once, as a function-local static; an unreadable or unlimited descriptor limit is
    // treated as 2048, which gives the cap.
    static TransferSlots slots([] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return bounds_for_descriptors(kMostOpen * 8);
        return bounds_for_descriptors(limit.rlim_cur);
    }());
    return slots;
}

TransferSlots::Ticket TransferSlots::request(const std::string& host, Admitted admitted)
{
    std::lock_guard lock(m_mutex);
    const Ticket ticket = m_next++;
    auto& entry = m_hosts[host];
    // A new request waits whenever another request of its host is waiting, even if a slot is free,
    // so a host's requests keep their order.
    if (entry.waiting.empty() && entry.open < m_bounds.per_host && m_open < m_bounds.total) {
        ++entry.open;
        ++m_open;
        // The callback runs while m_mutex is held, which is why Admitted must not call back into
        // this object.
        admitted(Slot(this, host));
    } else {
        entry.waiting.push_back({ticket, std::move(admitted)});
        ++m_waiting;
    }
    return ticket;
}

bool TransferSlots::withdraw(const std::string& host, Ticket ticket)
{
    // Declared before the lock_guard, so it is destroyed after the lock is released.
    Admitted dropped; // let go of outside the lock
    std::lock_guard lock(m_mutex);
    auto it = m_hosts.find(host);
    if (it == m_hosts.end())
        return false;
    auto& waiting = it->second.waiting;
    auto found = std::find_if(waiting.begin(), waiting.end(), [ticket](const Waiter& w) { return w.ticket == ticket; });
    if (found == waiting.end())
        return false;
    dropped = std::move(found->admitted);
    waiting.erase(found);
    --m_waiting;
    // A host with nothing open and nothing left waiting is erased, so the map does not keep every
    // host ever seen.
    if (it->second.open == 0 && waiting.empty())
        m_hosts.erase(it);
    return true;
}

void TransferSlots::release(const std::string& host)
{
    std::lock_guard lock(m_mutex);
    auto it = m_hosts.find(host);
    // A release for an unknown host, or for one with nothing open, is ignored, so the counts never
    // go below zero.
    if (it == m_hosts.end() || it->second.open == 0)
        return;
    --it->second.open;
    --m_open;
    if (it->second.open == 0 && it->second.waiting.empty())
        m_hosts.erase(it);
    admit_waiting();
}

void TransferSlots::admit_waiting()
{
    // Each round scans every host for the smallest front ticket whose host is below per_host. If
    // host a is full with ticket 3 waiting and host b has room with ticket 7 waiting, ticket 7 is
    // admitted ahead of 3.
    while (m_open < m_bounds.total) {
        // The oldest request whose host has room.
        Host* next = nullptr;
        const std::string* next_host = nullptr;
        for (auto& [name, entry] : m_hosts)
            if (!entry.waiting.empty() && entry.open < m_bounds.per_host &&
                (!next || entry.waiting.front().ticket < next->waiting.front().ticket)) {
                next = &entry;
                next_host = &name;
            }
        if (!next)
            return;
        // The waiter is dequeued and counted before its callback runs, so the next round of the
        // loop sees the new counts.
        Waiter waiter = std::move(next->waiting.front());
        next->waiting.pop_front();
        --m_waiting;
        ++next->open;
        ++m_open;
        waiter.admitted(Slot(this, *next_host));
    }
}

std::size_t TransferSlots::open() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

std::size_t TransferSlots::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

} // namespace vesper::http::detail
