#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "assets/asset_table.hpp"

namespace zorvia::assets::testing {

struct HandAsset {
    std::string key;
    std::string stored; // taken as is: may be deliberately not Brotli
};

struct HandHash {
    HashKind kind = HashKind::script;
    std::string source;
};

using HandPage = std::pair<std::string, std::vector<HandHash>>;

// Compresses content the way the generator does.
std::string compressed(std::string_view content);

// An asset table built in the test, for cases no front-end folder can produce (corrupt
// stored values, pages with chosen nonces and hashes). Owns every byte its view points to.
class HandTable {
public:
    explicit HandTable(const std::vector<HandAsset>& assets,
                       const std::vector<HandHash>& policy_hashes = {},
                       const std::vector<HandPage>& pages = {});
    HandTable(const HandTable&) = delete;
    HandTable& operator=(const HandTable&) = delete;

    const AssetTable& table() const { return table_; }

private:
    Bytes keep(std::string_view bytes);
    std::vector<PolicyHash> keep(const std::vector<HandHash>& hashes);

    std::deque<std::string> storage_;
    std::vector<StoredAsset> asset_slots_;
    std::vector<std::uint32_t> asset_displacements_;
    std::vector<PolicyHash> policy_hashes_;
    std::deque<std::vector<PolicyHash>> page_hash_lists_;
    std::vector<PageHashes> page_slots_;
    std::vector<std::uint32_t> page_displacements_;
    AssetTable table_;
};

} // namespace zorvia::assets::testing
