#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/resource_table.hpp"
#include "services/store/store_environment.hpp"
#include "services/store/store_format.hpp"

namespace zorvia::services::store {

// How a store starts: its file, first entries and settings.
struct StoreSetup {
    std::filesystem::path path;
    Entries entries;
    std::optional<Entries> defaults;
    // Absent: auto-save off. Zero: write at once after each change.
    std::optional<std::chrono::milliseconds> auto_save_delay;
    StoreFormat format;
    // The file on disk did not parse; it is copied aside before the first write replaces it.
    bool file_malformed = false;
};

// One open settings file, shared by every page that opens the same path. Locks: the data lock
// guards the entries for the whole of each operation, including file access and the sending of
// change events; the timer lock guards the pending auto-save and is always taken alone. A thread
// holding the data lock may take the registry lock, never the other way round.
class Store final : public bridge::Resource, public std::enable_shared_from_this<Store> {
public:
    Store(std::shared_ptr<StoreEnvironment> environment, StoreSetup setup);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    // The last holder lets go: a pending auto-save is cancelled and written at once.
    ~Store() override;

    // Called by the shell after the store left the resource table: unlists it from the
    // registry. Writes nothing by itself.
    void close() override;

    const std::filesystem::path& path() const { return path_; }
    // Both only under the registry lock; the id is known once the store is in the table.
    void set_resource_id(const StoreRegistry::Lock& held, bridge::ResourceId rid);

    // [value or null, present]
    std::pair<nlohmann::json, bool> get(std::string_view key) const;
    bool has(std::string_view key) const;
    nlohmann::json keys() const;
    nlohmann::json values() const;
    nlohmann::json entries() const;
    std::size_t length() const;

    void set(const std::string& key, nlohmann::json value);
    // Whether the key was present.
    bool remove(std::string_view key);
    void clear();
    void reset();

    // Reads the file again, merged over the entries, or replacing them with `ignore_defaults`.
    std::expected<void, std::string> reload(bool ignore_defaults);
    // Cancels any pending auto-save, then writes now.
    std::expected<void, std::string> save();

private:
    std::shared_ptr<StoreEnvironment> environment_;
    const std::filesystem::path path_;
    const std::string registry_key_;
    const std::optional<Entries> defaults_;
    const std::optional<std::chrono::milliseconds> auto_save_delay_;
    const StoreFormat format_;
    bridge::ResourceId resource_id_ = 0; // guarded by the registry lock

    mutable std::mutex data_mutex_;
    Entries entries_;
    bool file_malformed_;

    std::mutex timer_mutex_;
    std::shared_ptr<AutoSaveTimer> pending_auto_save_;

    std::expected<void, std::string> write_locked();
    void send_change_locked(std::string_view key, const nlohmann::json* value) const;
    void start_auto_save();
    void on_auto_save_elapsed(AutoSaveTimer& timer);
    std::shared_ptr<AutoSaveTimer> take_pending_auto_save();
};

} // namespace zorvia::services::store
