#pragma once

#include <memory>

#include <asio/thread_pool.hpp>

#include "services/store/auto_save_timer.hpp"

namespace zorvia::services::store {

// Auto-save timers on the shell's worker threads, one strand per timer so that its messages and
// its expiry are handled one at a time.
std::shared_ptr<AutoSaveTimers> make_asio_auto_save_timers(asio::thread_pool::executor_type pool);

} // namespace zorvia::services::store
