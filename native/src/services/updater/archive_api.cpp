/*
 * Loads libarchive at run time and fills a table of its functions. archive_api runs load_archive
 * through open_once; the loader opens the library, binds the functions and hands back library and
 * table together. A missing library or function comes back as an error text, so the program can
 * start without libarchive installed.
 */
#include "services/updater/archive_api.hpp"

#include "core/shared_library.hpp"

namespace zorvia::services::updater {
namespace {

std::expected<core::OpenedLibrary<ArchiveApi>, std::string> load_archive() {
    // The number belongs to the library's binary interface, which has to match the headers the
    // pointer types come from.
    auto library = core::SharedLibrary::open("libarchive.so.13");
    if (!library) {
        return std::unexpected(library.error());
    }
    ArchiveApi api;
    // Each name must belong to the slot beside it: names are plain text, so the compiler cannot
    // notice a mix-up, and the call would then go through the wrong signature.
    const auto bound = core::SharedLibrary::all_bound({
        library->bind(api.entry_filetype, "archive_entry_filetype"),
        library->bind(api.entry_hardlink, "archive_entry_hardlink"),
        library->bind(api.entry_pathname, "archive_entry_pathname"),
        library->bind(api.entry_perm, "archive_entry_perm"),
        library->bind(api.entry_set_hardlink, "archive_entry_set_hardlink"),
        library->bind(api.entry_set_pathname, "archive_entry_set_pathname"),
        library->bind(api.entry_set_perm, "archive_entry_set_perm"),
        library->bind(api.entry_size, "archive_entry_size"),
        library->bind(api.entry_symlink, "archive_entry_symlink"),
        library->bind(api.error_string, "archive_error_string"),
        library->bind(api.read_data_block, "archive_read_data_block"),
        library->bind(api.read_new, "archive_read_new"),
        library->bind(api.read_next_header, "archive_read_next_header"),
        library->bind(api.read_open, "archive_read_open"),
        library->bind(api.read_support_format_tar, "archive_read_support_format_tar"),
        library->bind(api.set_error, "archive_set_error"),
        library->bind(api.write_close, "archive_write_close"),
        library->bind(api.write_data_block, "archive_write_data_block"),
        library->bind(api.write_disk_new, "archive_write_disk_new"),
        library->bind(api.write_disk_set_options, "archive_write_disk_set_options"),
        library->bind(api.write_finish_entry, "archive_write_finish_entry"),
        library->bind(api.write_header, "archive_write_header"),
        library->bind(api.read_free, "archive_read_free"),
        library->bind(api.write_free, "archive_write_free"),
    });
    if (!bound) {
        return std::unexpected(bound.error());
    }
    // The pointers lead into the loaded library, so it travels with them and has to stay open as
    // long as the table is used.
    return core::OpenedLibrary<ArchiveApi>{std::move(*library), api};
}

} // namespace

std::expected<const ArchiveApi*, std::string> archive_api() {
    return core::open_once<ArchiveApi>(load_archive);
}

} // namespace zorvia::services::updater
