/*
 * Holds the entries of one settings file in memory and writes them back to disk. Changing methods
 * alter the map and send their events under the data lock, then release it before starting the
 * auto-save, which may need that lock itself. Every write goes through `write_locked`, whose
 * caller must hold the data lock. A pending timer sits in one slot; whoever takes it out, be it a
 * save, the destructor or the timer's own callback, does the write.
 */
#include "services/store/store.hpp"

#include "services/store/change_event.hpp"
#include "services/store/file_io.hpp"
#include "services/store/store_file_read.hpp"

namespace zorvia::services::store {

// Members are initialised in the order of their declaration, so `registry_key_` can be built from
// `path_` only while `path_` is declared before it.
Store::Store(std::shared_ptr<StoreEnvironment> environment, StoreSetup setup)
    : environment_(std::move(environment)), path_(std::move(setup.path)),
      registry_key_(path_.string()), defaults_(std::move(setup.defaults)),
      auto_save_delay_(setup.auto_save_delay), format_(std::move(setup.format)),
      entries_(std::move(setup.entries)), file_malformed_(setup.file_malformed) {}

// Without a pending timer nothing is written, so with auto-save off, changes not saved explicitly
// are dropped here.
Store::~Store() {
    if (auto pending = take_pending_auto_save()) {
        pending->cancel();
        const std::lock_guard data(data_mutex_);
        // Nobody is left to hear about a failure.
        (void)write_locked();
    }
}

void Store::close() {
    const std::lock_guard data(data_mutex_);
    const auto held = environment_->registry.lock();
    // The store's own id goes along with the key, because after a `create_new` opening the same
    // key may already belong to a newer store.
    environment_->registry.erase_if_listed(held, registry_key_, resource_id_);
}

void Store::set_resource_id(const StoreRegistry::Lock& /*held*/, bridge::ResourceId rid) {
    resource_id_ = rid;
}

std::pair<nlohmann::json, bool> Store::get(std::string_view key) const {
    const std::lock_guard data(data_mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        // A stored null gives {null, true}; only the flag tells it from a missing key.
        return {nullptr, false};
    }
    return {found->second, true};
}

bool Store::has(std::string_view key) const {
    const std::lock_guard data(data_mutex_);
    return entries_.contains(key);
}

nlohmann::json Store::keys() const {
    const std::lock_guard data(data_mutex_);
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& [key, value] : entries_) {
        keys.push_back(key);
    }
    return keys;
}

nlohmann::json Store::values() const {
    const std::lock_guard data(data_mutex_);
    nlohmann::json values = nlohmann::json::array();
    for (const auto& [key, value] : entries_) {
        values.push_back(value);
    }
    return values;
}

nlohmann::json Store::entries() const {
    const std::lock_guard data(data_mutex_);
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& [key, value] : entries_) {
        pairs.push_back(nlohmann::json::array({key, value}));
    }
    return pairs;
}

std::size_t Store::length() const {
    const std::lock_guard data(data_mutex_);
    return entries_.size();
}

void Store::set(const std::string& key, nlohmann::json value) {
    {
        const std::lock_guard data(data_mutex_);
        // Inserts a null for a new key, which the next line overwrites. The old value is not
        // compared, so setting an equal value still sends an event and starts an auto-save.
        auto& stored = entries_[key];
        stored = std::move(value);
        send_change_locked(key, &stored);
    }
    // Must stay outside the block: with a zero delay this call locks `data_mutex_`, and locking a
    // std::mutex twice in one thread is undefined behaviour.
    start_auto_save();
}

bool Store::remove(std::string_view key) {
    {
        const std::lock_guard data(data_mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end()) {
            return false;
        }
        // Copied first because erasing destroys the key inside the map, and the event still needs
        // it.
        const std::string removed = found->first;
        entries_.erase(found);
        send_change_locked(removed, nullptr);
    }
    start_auto_save();
    return true;
}

void Store::clear() {
    {
        const std::lock_guard data(data_mutex_);
        Entries removed;
        // The swap empties the store at once while the old keys live on in `removed` for the
        // events.
        removed.swap(entries_);
        for (const auto& [key, value] : removed) {
            send_change_locked(key, nullptr);
        }
    }
    start_auto_save();
}

void Store::reset() {
    if (!defaults_) {
        clear();
        return;
    }
    {
        const std::lock_guard data(data_mutex_);
        // Only real differences are sent. With entries {a:1, b:2, d:5} and defaults {b:3, c:4,
        // d:5}, this loop reports a as gone and b as 3, the next reports c as 4, and d stays
        // silent.
        for (const auto& [key, value] : entries_) {
            const auto fallback = defaults_->find(key);
            if (fallback == defaults_->end()) {
                send_change_locked(key, nullptr);
            } else if (fallback->second != value) {
                send_change_locked(key, &fallback->second);
            }
        }
        for (const auto& [key, value] : *defaults_) {
            if (!entries_.contains(key)) {
                send_change_locked(key, &value);
            }
        }
        entries_ = *defaults_;
    }
    start_auto_save();
}

std::expected<void, std::string> Store::reload(bool ignore_defaults) {
    const std::lock_guard data(data_mutex_);
    environment_->statistics->file_reads.fetch_add(1, std::memory_order_relaxed);
    auto file = read_store_file(path_, format_);
    if (!file) {
        // Once set, the mark survives a later failure of another kind; a good read or the copy
        // made in `write_locked` clears it. The entries stay as they were, and even a successful
        // reload sends no change events.
        file_malformed_ = file_malformed_ || file.error().malformed;
        return std::unexpected(std::move(file.error().text));
    }
    file_malformed_ = false;
    if (ignore_defaults) {
        entries_ = std::move(*file);
    } else {
        merge_entries(entries_, std::move(*file));
    }
    return {};
}

std::expected<void, std::string> Store::save() {
    // Taken before the data lock, since the two locks are never held together. If the callback
    // emptied the slot first, both write, one after the other.
    if (auto pending = take_pending_auto_save()) {
        pending->cancel();
    }
    const std::lock_guard data(data_mutex_);
    return write_locked();
}

std::expected<void, std::string> Store::write_locked() {
    std::error_code created;
    std::filesystem::create_directories(path_.parent_path(), created);
    if (created) {
        return std::unexpected(os_error_text(created.value()));
    }
    // Serialized before the file is touched, so entries that cannot be written leave the old file
    // in place.
    auto bytes = format_.serialize(entries_);
    if (!bytes) {
        return std::unexpected("Failed to serialize store. " + bytes.error());
    }
    // The unparsable file is copied before it is replaced. If copying fails, the write is given up
    // and the mark stays, so the next write tries again.
    if (file_malformed_) {
        std::error_code missing;
        if (std::filesystem::exists(path_, missing)) {
            auto copied = copy_aside_as_corrupt(path_, std::chrono::system_clock::now());
            if (!copied) {
                return std::unexpected(copied.error());
            }
        }
        file_malformed_ = false;
    }
    if (auto replaced = replace_file_durably(path_, *bytes); !replaced) {
        return replaced;
    }
    environment_->statistics->file_writes.fetch_add(1, std::memory_order_relaxed);
    return {};
}

void Store::send_change_locked(std::string_view key, const nlohmann::json* value) const {
    if (!environment_->send_change) {
        return;
    }
    // Looked up now: a closed or replaced store reports null.
    const auto resource_id = environment_->registry.lookup(registry_key_);
    environment_->send_change(change_payload(registry_key_, resource_id, key, value));
}

void Store::start_auto_save() {
    if (!auto_save_delay_) {
        return;
    }
    if (*auto_save_delay_ == std::chrono::milliseconds::zero()) {
        const std::lock_guard data(data_mutex_);
        (void)write_locked();
        return;
    }
    const std::lock_guard timer(timer_mutex_);
    if (pending_auto_save_) {
        pending_auto_save_->restart();
        return;
    }
    // The callback holds only a weak pointer; a shared one would keep the store alive and put off
    // the destructor's final write until the timer ran.
    pending_auto_save_ = environment_->timers->start(
        *auto_save_delay_, [weak = weak_from_this()](AutoSaveTimer& elapsed) {
            if (auto store = weak.lock()) {
                store->on_auto_save_elapsed(elapsed);
            }
        });
}

void Store::on_auto_save_elapsed(AutoSaveTimer& timer) {
    {
        const std::lock_guard held(timer_mutex_);
        // A save, a release or the exit took this timer out and writes by itself.
        if (pending_auto_save_.get() != &timer) {
            return;
        }
        // Emptied before the write, so a change made from here on starts a fresh timer instead of
        // restarting this elapsed one.
        pending_auto_save_.reset();
    }
    const std::lock_guard data(data_mutex_);
    (void)write_locked();
}

std::shared_ptr<AutoSaveTimer> Store::take_pending_auto_save() {
    const std::lock_guard timer(timer_mutex_);
    // Moving leaves the slot null, so only one caller gets the timer; the others receive null.
    return std::move(pending_auto_save_);
}

} // namespace zorvia::services::store
