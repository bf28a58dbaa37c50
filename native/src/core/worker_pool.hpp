#pragma once

#include <cstddef>
#include <utility>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace zorvia::core {

// The shell's worker threads: command handlers, timers and network work run here, never on the
// main thread that owns the windows.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads = 4) : pool_(threads) {}
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool() { stop(); }

    template <typename Task>
    void post(Task&& task) {
        asio::post(pool_, std::forward<Task>(task));
    }

    asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

    // Lets queued work finish, then joins the threads.
    void stop() { pool_.join(); }

private:
    asio::thread_pool pool_;
};

} // namespace zorvia::core
