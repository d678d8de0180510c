// The one way a run is asked to stop: a front end sets the token (the Cancel
// button, the window's close box, Ctrl-C) and the engine reads it between
// files and while it waits. Setting it is safe from a signal handler.
#pragma once

#include <atomic>

namespace mivora {

class CancelToken {
public:
    // Async-signal-safe: a lock-free atomic store.
    void Cancel() noexcept { m_cancelled.store(true, std::memory_order_relaxed); }
    void Reset() noexcept { m_cancelled.store(false, std::memory_order_relaxed); }
    bool IsCancelled() const noexcept { return m_cancelled.load(std::memory_order_relaxed); }

private:
    static_assert(std::atomic<bool>::is_always_lock_free,
                  "a signal handler sets the token, so it must be lock-free");
    std::atomic<bool> m_cancelled{false};
};

}  // namespace mivora
