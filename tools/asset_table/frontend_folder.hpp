#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "asset_table/table_source.hpp"

namespace zorvia::tools {

struct FolderTable {
    TableModel model;
    std::vector<std::filesystem::path> inputs; // every file and folder read
};

// Every file of the folder as an asset keyed "/" + its relative path; the hash of each
// script file; and, per HTML page, the hashes of its inline scripts and styles.
std::expected<FolderTable, std::string> read_frontend_folder(const std::filesystem::path& root);

} // namespace zorvia::tools
