/*
 * Keeps the path-to-id map behind one mutex: the methods taking a Lock rely on the caller holding
 * it, while lookup and snapshot lock for themselves.
 */
#include "services/store/store_registry.hpp"

namespace zorvia::services::store {

std::optional<bridge::ResourceId> StoreRegistry::find(const Lock& /*held*/,
                                                      const std::string& path) const {
    const auto found = stores_.find(path);
    return found == stores_.end() ? std::nullopt : std::optional(found->second);
}

void StoreRegistry::insert(const Lock& /*held*/, const std::string& path, bridge::ResourceId rid) {
    stores_.insert_or_assign(path, rid);
}

void StoreRegistry::erase(const Lock& /*held*/, const std::string& path) {
    stores_.erase(path);
}

void StoreRegistry::erase_if_listed(const Lock& /*held*/, const std::string& path,
                                    bridge::ResourceId rid) {
    if (const auto found = stores_.find(path); found != stores_.end() && found->second == rid) {
        stores_.erase(found);
    }
}

// Must not be called by a thread that already holds the Lock, because the mutex is not recursive.
std::optional<bridge::ResourceId> StoreRegistry::lookup(const std::string& path) const {
    const Lock held = lock();
    return find(held, path);
}

std::vector<std::pair<std::string, bridge::ResourceId>> StoreRegistry::snapshot() const {
    const Lock held = lock();
    // A copy sorted by path; the registry may change as soon as the lock is released.
    return {stores_.begin(), stores_.end()};
}

} // namespace zorvia::services::store
