#pragma once
// The bound on transfers open at once, across the whole process: every
// command builds a client of its own, so only a process-wide count keeps a
// flood of stalled transfers from taking every descriptor. A transfer waits
// for a slot before curl sees it (so time in the queue counts for none of its
// time-outs); waiting transfers are admitted in the order they asked, passing
// over those whose host is at its own bound, which lies below the total, so
// that one dead host never holds up the others.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vesper::http::detail {

class TransferSlots {
public:
    struct Bounds {
        std::size_t total;
        std::size_t per_host;
    };

    // Held while a transfer is open; gives the slot back when dropped.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&& other) noexcept;
        ~Slot();
        explicit operator bool() const { return m_slots != nullptr; }
        void reset();

    private:
        friend class TransferSlots;
        Slot(TransferSlots* slots, std::string host) : m_slots(slots), m_host(std::move(host)) {}
        TransferSlots* m_slots = nullptr;
        std::string m_host;
    };

    using Ticket = std::uint64_t;
    // Called once with the slot, under the bound's lock: it may only hand the
    // slot on and post work, never wait nor come back here.
    using Admitted = std::function<void(Slot)>;

    explicit TransferSlots(Bounds bounds);
    TransferSlots(const TransferSlots&) = delete;
    TransferSlots& operator=(const TransferSlots&) = delete;

    // The process's, sized from the descriptor limit at first use: an eighth
    // of it, at most 256 (a stalled transfer holds three descriptors, a few
    // more while it resolves and connects, and half the limit is left to the
    // rest of the program); a host gets three quarters of that.
    static TransferSlots& process();
    static Bounds bounds_for_descriptors(std::uint64_t limit);

    Bounds bounds() const { return m_bounds; }

    // `admitted` runs at once when a slot is free for the host, else when its
    // turn comes.
    Ticket request(const std::string& host, Admitted admitted);
    // Takes back a request still waiting; false when it was admitted.
    bool withdraw(const std::string& host, Ticket ticket);

    std::size_t open() const;
    std::size_t waiting() const;

private:
    struct Waiter {
        Ticket ticket;
        Admitted admitted;
    };
    struct Host {
        std::size_t open = 0;
        std::deque<Waiter> waiting;
    };

    void release(const std::string& host);
    // Admits waiters while there is room; the lock is held.
    void admit_waiting();

    const Bounds m_bounds;
    mutable std::mutex m_mutex;
    std::map<std::string, Host> m_hosts;
    std::size_t m_open = 0;
    std::size_t m_waiting = 0;
    Ticket m_next = 1;
};

} // namespace vesper::http::detail
