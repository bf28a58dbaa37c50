/*
 * Runs a callback after a delay, at most once per timer, on an asio thread pool. Starting,
 * restarting and cancelling only post to the timer's strand, so they return at once and take their
 * turn with the expiry. Posted handlers and waits hold a shared pointer to the timer, which keeps
 * it alive while work is pending. Once it has fired or been cancelled, finished_ makes later
 * restarts do nothing.
 */
#include "services/store/asio_auto_save_timers.hpp"

#include <cstdint>

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

namespace zorvia::services::store {
namespace {

using Strand = asio::strand<asio::thread_pool::executor_type>;

// Every member is touched only on the strand.
class AsioAutoSaveTimer final : public AutoSaveTimer,
                                public std::enable_shared_from_this<AsioAutoSaveTimer> {
public:
    AsioAutoSaveTimer(const asio::thread_pool::executor_type& pool, std::chrono::milliseconds delay,
                      std::function<void(AutoSaveTimer&)> on_elapsed)
        : strand_(asio::make_strand(pool)), timer_(strand_), delay_(delay),
          on_elapsed_(std::move(on_elapsed)) {}

    // Kept out of the constructor because shared_from_this works only once a shared_ptr owns the
    // object.
    void begin() {
        asio::post(strand_, [self = shared_from_this()] { self->arm(); });
    }

    void restart() override {
        asio::post(strand_, [self = shared_from_this()] {
            if (!self->finished_) {
                self->arm();
            }
        });
    }

    void cancel() override {
        asio::post(strand_, [self = shared_from_this()] {
            self->finished_ = true;
            // Releases what the callback captured now, not when the last holder of the timer lets
            // go.
            self->on_elapsed_ = nullptr;
            self->timer_.cancel();
        });
    }

private:
    // Must stay declared before timer_, which is constructed from it.
    Strand strand_;
    asio::steady_timer timer_;
    std::chrono::milliseconds delay_;
    std::function<void(AutoSaveTimer&)> on_elapsed_;
    // An expiry that was already queued when a restart came must not fire: each wait carries
    // the generation it belongs to.
    std::uint64_t generation_ = 0;
    bool finished_ = false;

    void arm() {
        const std::uint64_t generation = ++generation_;
        // A new expiry cancels the pending wait, whose handler then gets an error. A handler
        // already queued still reports success: after one restart it carries 1 while generation_
        // is 2, so it returns without firing.
        timer_.expires_after(delay_);
        timer_.async_wait(asio::bind_executor(
            strand_, [self = shared_from_this(), generation](const std::error_code& error) {
                if (error || self->finished_ || generation != self->generation_) {
                    return;
                }
                // Set before the callback runs, so that a restart posted from inside it finds the
                // timer finished.
                self->finished_ = true;
                auto on_elapsed = std::move(self->on_elapsed_);
                self->on_elapsed_ = nullptr;
                on_elapsed(*self);
            }));
    }
};

class AsioAutoSaveTimers final : public AutoSaveTimers {
public:
    explicit AsioAutoSaveTimers(asio::thread_pool::executor_type pool) : pool_(std::move(pool)) {}

    std::shared_ptr<AutoSaveTimer> start(std::chrono::milliseconds delay,
                                         std::function<void(AutoSaveTimer&)> on_elapsed) override {
        auto timer = std::make_shared<AsioAutoSaveTimer>(pool_, delay, std::move(on_elapsed));
        timer->begin();
        return timer;
    }

private:
    asio::thread_pool::executor_type pool_;
};

} // namespace

std::shared_ptr<AutoSaveTimers> make_asio_auto_save_timers(asio::thread_pool::executor_type pool) {
    return std::make_shared<AsioAutoSaveTimers>(std::move(pool));
}

} // namespace zorvia::services::store
