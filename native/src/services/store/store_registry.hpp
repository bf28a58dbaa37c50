#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/resource_table.hpp"

namespace zorvia::services::store {

// Resolved file path to the resource id of its open store: at most one store per path. Callers
// that need several steps under one lock take it with lock() and pass it back as proof.
class StoreRegistry {
public:
    using Lock = std::unique_lock<std::mutex>;

    Lock lock() const { return Lock(mutex_); }

    std::optional<bridge::ResourceId> find(const Lock& held, const std::string& path) const;
    void insert(const Lock& held, const std::string& path, bridge::ResourceId rid);
    void erase(const Lock& held, const std::string& path);
    // Removes the entry only while it still names `rid`, so that a store that was already
    // replaced cannot unlist its successor.
    void erase_if_listed(const Lock& held, const std::string& path, bridge::ResourceId rid);

    // Each takes the lock for its own duration.
    std::optional<bridge::ResourceId> lookup(const std::string& path) const;
    std::vector<std::pair<std::string, bridge::ResourceId>> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, bridge::ResourceId, std::less<>> stores_;
};

} // namespace zorvia::services::store
