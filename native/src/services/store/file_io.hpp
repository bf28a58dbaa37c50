#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvia::services::store {

// "<system description> (os error <number>)", the form in which file errors reach pages.
std::string os_error_text(int error_number);

// All bytes of the file; a missing or unreadable file is an os_error_text.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file so that a crash at any moment leaves either the old or the new bytes: missing
// folders are created (0777 before the umask), the bytes go to a temporary file in the same
// folder (0666 before the umask, or the old file's mode), which is flushed to the disk, renamed
// over the file, and the folder is flushed too. On failure the old file is untouched and the
// temporary file is removed.
std::expected<void, std::string> replace_file_durably(const std::filesystem::path& path,
                                                      std::string_view bytes);

// Copies a file that could not be parsed to "<name>.corrupt-<UTC time>" beside it, so that the
// next write does not destroy what the user may still want. Returns the copy's path.
std::expected<std::filesystem::path, std::string>
copy_aside_as_corrupt(const std::filesystem::path& path, std::chrono::system_clock::time_point now);

} // namespace zorvia::services::store
