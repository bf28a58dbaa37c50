#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zorvia::services::store {

// The sending end of one running auto-save timer task: the task waits for its delay or for a
// message, whichever comes first.
class AutoSaveTimer {
public:
    virtual ~AutoSaveTimer() = default;
    // Wait again for the full delay.
    virtual void restart() = 0;
    // End without firing. A timer that has already fired ignores it.
    virtual void cancel() = 0;
};

// Starts timer tasks. `on_elapsed` runs at most once, on a background task, with the timer that
// fired, so that the owner can tell a current timer from one it has already replaced.
class AutoSaveTimers {
public:
    virtual ~AutoSaveTimers() = default;
    virtual std::shared_ptr<AutoSaveTimer>
    start(std::chrono::milliseconds delay, std::function<void(AutoSaveTimer&)> on_elapsed) = 0;
};

} // namespace zorvia::services::store
