#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorvia::bridge {

using ResourceId = std::uint32_t;

// A native object held for pages under a resource id.
class Resource {
public:
    virtual ~Resource() = default;
    // Called after the object left its table, with no table lock held.
    virtual void close() {}
};

std::string invalid_resource_text(ResourceId rid);

// One table of resources: per web view, per window, or for the whole application. Ids are drawn
// at random from the OS source so that pages cannot guess each other's handles.
class ResourceTable {
public:
    std::expected<ResourceId, std::string> add(std::shared_ptr<Resource> resource);

    std::shared_ptr<Resource> find(ResourceId rid) const;

    // The object under `rid` if it is of kind T, else "The resource id {rid} is invalid.".
    template <typename T>
    std::expected<std::shared_ptr<T>, std::string> get(ResourceId rid) const {
        if (auto typed = std::dynamic_pointer_cast<T>(find(rid))) {
            return typed;
        }
        return std::unexpected(invalid_resource_text(rid));
    }

    // Removes the object and hands it back without closing it.
    std::shared_ptr<Resource> take(ResourceId rid);

    // Removes every object, then closes each one outside the lock.
    void clear();

    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<ResourceId, std::shared_ptr<Resource>> resources_;
};

// Closes `rid` in the first table that holds it, searching in the given order.
std::expected<void, std::string> close_resource(ResourceId rid,
                                                const std::vector<ResourceTable*>& tables);

} // namespace zorvia::bridge
