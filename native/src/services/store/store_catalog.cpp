/*
 * Opens, finds and saves stores by path. The resolved path is the key under which the registry
 * lists a resource id, and the resource table turns that id into the store. Opening keeps the
 * registry lock from the lookup until the new id is listed, so a second caller for the same path
 * waits and then finds it.
 */
#include "services/store/store_catalog.hpp"

#include "services/store/store_file_read.hpp"
#include "services/store/store_path.hpp"

namespace zorvia::services::store {

std::expected<bridge::ResourceId, std::string> StoreCatalog::open(std::string_view path,
                                                                  OpenOptions options) {
    // Stores this call touches under the registry lock are let go only after it: the last
    // release of a store takes its locks and may write, which must never happen under the
    // registry lock.
    std::shared_ptr<bridge::Resource> release_after_unlock;
    // Must be declared after `release_after_unlock`: locals die in reverse order, so an early
    // return also unlocks before the store is let go.
    auto held = environment_->registry.lock();
    auto resolved = resolve_store_path(data_folder_(), path);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const std::string key = resolved->string();
    if (const auto listed = environment_->registry.find(held, key)) {
        if (options.create_new) {
            environment_->registry.erase(held, key);
            release_after_unlock = resources_.take(*listed);
        } else {
            auto open = resources_.get<Store>(*listed);
            if (!open) {
                return std::unexpected(open.error());
            }
            // A store that is already open keeps its entries and settings; the other options of
            // this call are ignored.
            release_after_unlock = std::move(*open);
            held.unlock();
            return *listed;
        }
    }

    // Initialisers run in the order written, so `entries` copies the defaults before `defaults`
    // moves them away.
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
            // With defaults {a:1, b:2} and a file {b:3}, overriding gives {b:3} and merging gives
            // {a:1, b:3}.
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
    // Set before the lock is released, so nobody can find the store in the registry while its id
    // is still 0.
    store->set_resource_id(held, *rid);
    environment_->registry.insert(held, key, *rid);
    held.unlock();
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
    // Works on a snapshot because saving takes data locks, which must not be awaited under the
    // registry lock. A store closed meanwhile is skipped.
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
