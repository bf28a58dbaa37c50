#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/resource_table.hpp"
#include "services/store/open_options.hpp"
#include "services/store/store.hpp"
#include "services/store/store_environment.hpp"

namespace zorvia::services::store {

// The open stores of the application: the registry beside the app-wide resource table that
// owns them. Lock order: registry lock, then resource-table lock; a store's data lock is never
// awaited while the registry lock is held.
class StoreCatalog {
public:
    using DataFolder = std::function<std::optional<std::filesystem::path>()>;

    StoreCatalog(std::shared_ptr<StoreEnvironment> environment, bridge::ResourceTable& resources,
                 DataFolder data_folder)
        : environment_(std::move(environment)), resources_(resources),
          data_folder_(std::move(data_folder)) {}

    // The store for `path`: the one already open, or a new one read from its file. Two callers
    // opening one path at once get one store, and the file is read once.
    std::expected<bridge::ResourceId, std::string> open(std::string_view path, OpenOptions options);

    // The id of the open store for `path`, or nullopt; opens nothing.
    std::expected<std::optional<bridge::ResourceId>, std::string> find(std::string_view path);

    std::expected<std::shared_ptr<Store>, std::string> get(bridge::ResourceId rid) const {
        return resources_.get<Store>(rid);
    }

    // Writes every open store once, whether changed or not; failures go to `log`.
    void save_all(const std::function<void(std::string_view)>& log);

private:
    std::shared_ptr<StoreEnvironment> environment_;
    bridge::ResourceTable& resources_;
    DataFolder data_folder_;
};

} // namespace zorvia::services::store
