#pragma once
// A responder that a benchmark's thread waits on for the reply of one call.
#include <condition_variable>
#include <mutex>

#include "lib/dispatch.h"

namespace vesper::bench {

class WaitingResponder final : public Responder {
public:
    void respond(Reply reply) override
    {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
        m_done = true;
        m_cv.notify_all();
    }
    Reply wait()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_done; });
        return m_reply;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    Reply m_reply;
};

} // namespace vesper::bench
