/*
 * Loads a store file by handing its raw bytes to the format's reader, and folds loaded entries
 * into an existing set; the two functions share no state.
 */
#include "services/store/store_file_read.hpp"

#include "services/store/file_io.hpp"

namespace zorvia::services::store {

std::expected<Entries, ReadFailure> read_store_file(const std::filesystem::path& path,
                                                    const StoreFormat& format) {
    auto bytes = read_whole_file(path);
    if (!bytes) {
        return std::unexpected(ReadFailure{.malformed = false, .text = bytes.error()});
    }
    auto entries = format.deserialize(*bytes);
    if (!entries) {
        return std::unexpected(ReadFailure{
            .malformed = true, .text = "Failed to deserialize store. " + entries.error()});
    }
    return std::move(*entries);
}

void merge_entries(Entries& entries, Entries file) {
    while (!file.empty()) {
        // Keys inside a map are const; taking the node out lets both key and value be moved
        // instead of copied.
        auto member = file.extract(file.begin());
        entries.insert_or_assign(std::move(member.key()), std::move(member.mapped()));
    }
}

} // namespace zorvia::services::store
