/*
 * Declares a table of libarchive function pointers and the accessor that returns it filled in.
 * Calling through the table lets the program be built against the library's headers without
 * linking to it.
 */
#pragma once

// libarchive, loaded when an update is first unpacked.
#include <expected>
#include <string>

#include <archive.h>
#include <archive_entry.h>

namespace zorvia::services::updater {

// Each pointer takes its type from the library's own declaration through decltype, which does not
// evaluate the name and so needs no symbol at link time. A new function needs both a field here
// and a bind in load_archive; without the bind it stays null.
struct ArchiveApi {
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
    decltype(&::archive_entry_perm) entry_perm = nullptr;
    decltype(&::archive_entry_set_hardlink) entry_set_hardlink = nullptr;
    decltype(&::archive_entry_set_pathname) entry_set_pathname = nullptr;
    decltype(&::archive_entry_set_perm) entry_set_perm = nullptr;
    decltype(&::archive_entry_size) entry_size = nullptr;
    decltype(&::archive_entry_symlink) entry_symlink = nullptr;
    decltype(&::archive_error_string) error_string = nullptr;
    // The block it hands out belongs to the reader and lasts only until the next read.
    decltype(&::archive_read_data_block) read_data_block = nullptr;
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_next_header) read_next_header = nullptr;
    decltype(&::archive_read_open) read_open = nullptr;
    decltype(&::archive_read_support_format_tar) read_support_format_tar = nullptr;
    decltype(&::archive_set_error) set_error = nullptr;
    decltype(&::archive_write_close) write_close = nullptr;
    decltype(&::archive_write_data_block) write_data_block = nullptr;
    decltype(&::archive_write_disk_new) write_disk_new = nullptr;
    decltype(&::archive_write_disk_set_options) write_disk_set_options = nullptr;
    decltype(&::archive_write_finish_entry) write_finish_entry = nullptr;
    decltype(&::archive_write_header) write_header = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_write_free) write_free = nullptr;
};

// The library ready for use, or why it cannot be used; every caller gets the first outcome.
std::expected<const ArchiveApi*, std::string> archive_api();

} // namespace zorvia::services::updater
