#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvia::tools {

// A Make-style dependency file: the output, then every input it was made from. Listing the
// folders too makes an added or removed file count as a change.
std::expected<void, std::string> write_depfile(const std::filesystem::path& depfile,
                                               const std::filesystem::path& output,
                                               const std::vector<std::filesystem::path>& inputs);

} // namespace zorvia::tools
