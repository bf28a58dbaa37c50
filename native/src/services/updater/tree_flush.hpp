#pragma once

#include <expected>
#include <string>

namespace zorvia::services::updater {

// Writes everything cached for the file system that holds `folder_descriptor` to the disk, so
// that the new bundle is complete on the disk before it replaces the old one.
std::expected<void, std::string> flush_file_system(int folder_descriptor);

// Flushes a folder's own entries (a rename in it); failures are ignored, the rename happened.
void flush_folder(const char* folder);

} // namespace zorvia::services::updater
