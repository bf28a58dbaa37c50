#pragma once

#include <expected>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"

namespace zorvia::tools {

struct SourceHash {
    assets::HashKind kind = assets::HashKind::script;
    std::string source; // "'sha256-…'"
};

struct TableAsset {
    std::string key;
    std::string compressed;
    std::size_t content_size = 0; // for the size report in the generated file
};

struct TablePage {
    std::string key;
    std::vector<SourceHash> hashes;
};

struct TableModel {
    std::vector<TableAsset> assets;
    std::vector<SourceHash> policy_hashes;
    std::vector<TablePage> pages;
};

// C++ source defining `const zorvia::assets::AssetTable& zorvia::assets::<symbol>()`, with
// every key, value and hash as a byte array and both maps behind perfect hashes.
std::expected<std::string, std::string> write_table_source(const TableModel& model,
                                                           std::string_view symbol);

} // namespace zorvia::tools
