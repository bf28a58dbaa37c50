#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvia::services::updater {

// Unpacks the gzip tar `package` into the existing folder `root` (canonical) in one pass from
// memory: each entry without its first path component, with its modification time and its
// permission bits (without set-user-id, set-group-id and sticky), neither owner nor extended
// attributes. Regular files, folders, symbolic links and hard links only; nothing lands or
// points outside `root`. Reading stops at the tar end marker. The error is the text a page sees.
std::expected<void, std::string> unpack_package(std::string_view package,
                                                const std::filesystem::path& root);

} // namespace zorvia::services::updater
