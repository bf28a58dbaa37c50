/*
 * Implements a hand-driven clock for auto-save timers, a host that records events, and a harness
 * that runs the store service on them. A command travels from the harness through call(), which
 * builds an invocation and catches the responder's answer, while events flow back through the
 * host's list. Timers fire inside advance(), on the caller's thread. The clock and the event list
 * each have a mutex, since commands may come from several threads.
 */
#include "store_test_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "bridge/invocation.hpp"
#include "services/store/store_service.hpp"

namespace zorvia::services::store::testing {

// One timer of the manual clock, guarded by its owner's mutex. owner is a plain pointer, so the
// clock must outlive any use of the timer. finished is set by firing and by cancelling alike and
// is never reset, which makes a later restart() do nothing.
struct ManualTimers::Timer final : AutoSaveTimer {
    ManualTimers* owner = nullptr;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds deadline{0};
    std::function<void(AutoSaveTimer&)> on_elapsed;
    bool finished = false;

    void restart() override {
        const std::lock_guard lock(owner->mutex_);
        if (!finished) {
            deadline = owner->now_ + delay;
        }
    }
    void cancel() override {
        const std::lock_guard lock(owner->mutex_);
        finished = true;
    }
};

std::shared_ptr<AutoSaveTimer> ManualTimers::start(std::chrono::milliseconds delay,
                                                   std::function<void(AutoSaveTimer&)> on_elapsed) {
    const std::lock_guard lock(mutex_);
    auto timer = std::make_shared<Timer>();
    timer->owner = this;
    timer->delay = delay;
    timer->deadline = now_ + delay;
    timer->on_elapsed = std::move(on_elapsed);
    // Entries are never removed, not even when finished, so started() can return the size of the
    // list.
    timers_.push_back(timer);
    return timer;
}

// Example: at 0 ms with a timer due at 100, advance(250) fires it with the clock at 100. If its
// callback starts another timer of 100 ms, that one is due at 200 and fires in the same call; then
// the clock stops at 250.
void ManualTimers::advance(std::chrono::milliseconds step) {
    std::chrono::milliseconds target{0};
    {
        const std::lock_guard lock(mutex_);
        target = now_ + step;
    }
    // Fire due timers one at a time in deadline order, moving the clock to each deadline.
    while (true) {
        std::shared_ptr<Timer> due;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& timer : timers_) {
                // Picks the earliest deadline; the strict comparison lets the timer started first
                // win a tie.
                if (!timer->finished && timer->deadline <= target &&
                    (!due || timer->deadline < due->deadline)) {
                    due = timer;
                }
            }
            if (!due) {
                now_ = target;
                return;
            }
            now_ = due->deadline;
            // Marked before the callback runs, so the next pass can't pick this timer again.
            due->finished = true;
        }
        // Runs without the lock, because the callback may call start(), restart() or cancel(),
        // which take the same non-recursive mutex.
        auto on_elapsed = std::move(due->on_elapsed);
        on_elapsed(*due);
    }
}

std::size_t ManualTimers::running() const {
    const std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& timer : timers_) {
        count += timer->finished ? 0 : 1;
    }
    return count;
}

std::size_t ManualTimers::started() const {
    const std::lock_guard lock(mutex_);
    return timers_.size();
}

// Aborts because there is no gate to return a reference to.
const acl::AccessGate& FakeHost::access() const {
    std::fputs("the store service asked for the access authority\n", stderr);
    std::abort();
}

bridge::DesktopPort& FakeHost::desktop() {
    std::fputs("the store service asked for the desktop\n", stderr);
    std::abort();
}

void FakeHost::emit_event(std::string_view event, const nlohmann::ordered_json& payload) {
    const std::lock_guard lock(mutex_);
    // The round trip through text turns ordered members into a plain json, so tests compare
    // without regard to member order. Invalid UTF-8 is replaced, where the default handler would
    // throw.
    events_.push_back(
        {std::string(event), nlohmann::json::parse(payload.dump(
                                 -1, ' ', false, nlohmann::json::error_handler_t::replace))});
}

std::vector<RecordedEvent> FakeHost::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

void FakeHost::forget_events() {
    const std::lock_guard lock(mutex_);
    events_.clear();
}

CommandResult call(bridge::Service& service, std::string_view command, nlohmann::json args) {
    // The outer optional tells whether the responder ran, the inner one whether it carried a
    // result. The shared pointer keeps the slot alive for as long as the responder exists.
    auto answer = std::make_shared<std::optional<std::optional<CommandResult>>>();
    bridge::Invocation invocation{
        .name = "plugin:store|" + std::string(command),
        .command = std::string(command),
        .args = std::move(args),
        .origin = acl::CallerOrigin::local("zorvia://localhost/"),
        .grants = {},
        .webview = nullptr,
        .responder = bridge::Responder(
            [answer](std::optional<CommandResult> result) { *answer = std::move(result); }),
    };
    if (!service.handle(invocation)) {
        return command_error("Command " + std::string(command) + " not found");
    }
    // Every store command answers before its entry returns.
    if (!answer->has_value() || !answer->value().has_value()) {
        ADD_FAILURE() << "no answer to " << command;
        return command_error("no answer");
    }
    return std::move(**(*answer));
}

StoreHarness::StoreHarness(bool manual_timers)
    : data_folder_(root_.path() / "data" / "com.quarnelis.zorvia"),
      host_(std::make_unique<FakeHost>()) {
    // The callbacks capture copies of the folder and of the shared log pointer, not the harness
    // itself. With manual_timers false the service gets no timers from here, and advancing
    // timers() has no effect on it.
    StoreServiceOptions options{
        .data_folder = [folder = data_folder_] { return std::optional(folder); },
        .timers = manual_timers ? timers_ : nullptr,
        .log = [log = log_](std::string_view line) { log->emplace_back(line); },
        .statistics = statistics_,
    };
    service_ = make_store_service(std::move(options));
    if (auto ready = service_->setup(nullptr, *host_); !ready) {
        ADD_FAILURE() << ready.error();
    }
}

// Stores go first, then the worker threads stop, both while the service and the host still exist.
StoreHarness::~StoreHarness() {
    host_->app_resources().clear();
    host_->workers().stop();
}

CommandResult StoreHarness::call(std::string_view command, nlohmann::json args) {
    return testing::call(*service_, command, std::move(args));
}

bridge::ResourceId StoreHarness::load(std::string_view path, nlohmann::json options) {
    nlohmann::json args = {{"path", path}};
    // Null options leave the member out of the arguments altogether.
    if (!options.is_null()) {
        args["options"] = std::move(options);
    }
    auto rid = call("load", std::move(args));
    if (!rid) {
        ADD_FAILURE() << "load failed: " << rid.error();
        // The failure is recorded but does not stop the test, which goes on with id 0.
        return 0;
    }
    return rid->get<bridge::ResourceId>();
}

// The order matters: the service must get the notification while the stores are still in the
// table, or it would find nothing to write.
void StoreHarness::exit() {
    service_->on_event(bridge::AppEvent::Exit);
    host_->app_resources().clear();
}

std::vector<std::string> StoreHarness::log() const {
    return *log_;
}

std::vector<nlohmann::json> StoreHarness::changes() const {
    std::vector<nlohmann::json> payloads;
    for (const auto& event : host_->events()) {
        if (event.name == "store://change") {
            payloads.push_back(event.payload);
        }
    }
    return payloads;
}

} // namespace zorvia::services::store::testing
