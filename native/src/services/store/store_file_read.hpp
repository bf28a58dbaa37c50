#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "services/store/store_format.hpp"

namespace zorvia::services::store {

struct ReadFailure {
    // True when the bytes were read but did not parse: the file is then kept aside before the
    // next write replaces it.
    bool malformed = false;
    std::string text;
};

// Reads and parses a store file. The failure text is the one pages see: the system's error, or
// "Failed to deserialize store. " and the reader's description.
std::expected<Entries, ReadFailure> read_store_file(const std::filesystem::path& path,
                                                    const StoreFormat& format);

// Lays `file` over `entries`: the file's keys are added or replaced, others are kept.
void merge_entries(Entries& entries, Entries file);

} // namespace zorvia::services::store
