/*
 * Keeps shared native objects under random 32-bit ids and gives them back by id. One mutex guards
 * the map, and the code here lets go of it before it calls close(), so a close() may use the table
 * again. Closing by id goes through take, so of two threads closing the same id just one gets the
 * object.
 */
#include "bridge/resource_table.hpp"

#include "core/os_random.hpp"

namespace zorvia::bridge {

std::string invalid_resource_text(ResourceId rid) {
    return "The resource id " + std::to_string(rid) + " is invalid.";
}

std::expected<ResourceId, std::string> ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    while (true) {
        auto rid = core::random_u32();
        if (!rid) {
            return std::unexpected(rid.error());
        }
        // try_emplace leaves an id that is already in use untouched, and the loop then draws
        // another. The pointer is passed as a copy, so it is still there for the next round.
        if (resources_.try_emplace(*rid, resource).second) {
            return *rid;
        }
    }
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId rid) const {
    std::lock_guard lock(mutex_);
    const auto found = resources_.find(rid);
    return found == resources_.end() ? nullptr : found->second;
}

std::shared_ptr<Resource> ResourceTable::take(ResourceId rid) {
    std::lock_guard lock(mutex_);
    auto node = resources_.extract(rid);
    return node ? std::move(node.mapped()) : nullptr;
}

void ResourceTable::clear() {
    std::map<ResourceId, std::shared_ptr<Resource>> taken;
    {
        std::lock_guard lock(mutex_);
        // Whatever a close() below adds to the table goes into the emptied map and stays there.
        taken.swap(resources_);
    }
    for (auto& [rid, resource] : taken) {
        resource->close();
    }
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return resources_.size();
}

std::expected<void, std::string> close_resource(ResourceId rid,
                                                const std::vector<ResourceTable*>& tables) {
    for (ResourceTable* table : tables) {
        if (auto resource = table->take(rid)) {
            resource->close();
            return {};
        }
    }
    return std::unexpected(invalid_resource_text(rid));
}

} // namespace zorvia::bridge
