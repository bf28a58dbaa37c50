#include "services/store/store_catalog.hpp"

#include "services/store/store_file_read.hpp"
#include "services/store/store_path.hpp"

namespace zorvia::services::store {

std::expected<bridge::ResourceId, std::string> StoreCatalog::open(std::string_view path,
                                                                  OpenOptions options) {
    // Released only after the registry lock: its last release may write.
    std::shared_ptr<bridge::Resource> replaced;
    auto held = environment_->registry.lock();
    auto resolved = resolve_store_path(data_folder_(), path);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const std::string key = resolved->string();
    if (const auto listed = environment_->registry.find(held, key)) {
        if (options.create_new) {
            environment_->registry.erase(held, key);
            replaced = resources_.take(*listed);
        } else {
            if (auto open = resources_.get<Store>(*listed); !open) {
                return std::unexpected(open.error());
            }
            return *listed;
        }
    }

    StoreSetup setup{
        .path = *resolved,
        .entries = options.defaults.value_or(Entries{}),
        .defaults = std::move(options.defaults),
        .auto_save_delay = options.auto_save_delay,
        .format = std::move(options.format),
        .file_malformed = false,
    };
    if (!options.create_new) {
        environment_->statistics->file_reads.fetch_add(1, std::memory_order_relaxed);
        // At opening a missing, unreadable or malformed file only means "start from defaults".
        if (auto file = read_store_file(setup.path, setup.format)) {
            if (options.override_defaults) {
                setup.entries = std::move(*file);
            } else {
                merge_entries(setup.entries, std::move(*file));
            }
        } else {
            setup.file_malformed = file.error().malformed;
        }
    }
    auto store = std::make_shared<Store>(environment_, std::move(setup));
    auto rid = resources_.add(store);
    if (!rid) {
        return std::unexpected(rid.error());
    }
    store->set_resource_id(held, *rid);
    environment_->registry.insert(held, key, *rid);
    held.unlock();
    replaced.reset();
    return *rid;
}

std::expected<std::optional<bridge::ResourceId>, std::string>
StoreCatalog::find(std::string_view path) {
    const auto held = environment_->registry.lock();
    auto resolved = resolve_store_path(data_folder_(), path);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    return environment_->registry.find(held, resolved->string());
}

void StoreCatalog::save_all(const std::function<void(std::string_view)>& log) {
    for (const auto& [path, rid] : environment_->registry.snapshot()) {
        auto store = resources_.get<Store>(rid);
        if (!store) {
            continue;
        }
        if (auto saved = (*store)->save(); !saved && log) {
            log("failed to save store " + path + " with error " + saved.error());
        }
    }
}

} // namespace zorvia::services::store
