#include "services/updater/package_unpack.hpp"

#include <cerrno>
#include <memory>
#include <sys/stat.h>

#include <archive.h>
#include <archive_entry.h>

#include "core/c_handle.hpp"
#include "services/updater/entry_paths.hpp"
#include "services/updater/gzip_stream.hpp"
#include "services/updater/unpacked_links_check.hpp"

namespace zorvia::services::updater {
namespace {

namespace fs = std::filesystem;

using ArchiveReader = core::CHandle<archive, archive_read_free>;
using ArchiveWriter = core::CHandle<archive, archive_write_free>;

// Our own checks keep every path inside the folder; these make libarchive refuse as well. Its
// refusal of absolute paths cannot be used: the paths it gets are joined to the folder.
constexpr int extract_flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                              ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;
constexpr mode_t kept_permissions = S_IRWXU | S_IRWXG | S_IRWXO;

// ARCHIVE_RETRY (a damaged header the reader skipped) ranks above ARCHIVE_WARN but is a failure.
bool succeeded(la_ssize_t result) {
    return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

la_ssize_t read_decompressed(archive* reader, void* stream, const void** block) {
    auto next = static_cast<GzipStream*>(stream)->next_block();
    if (!next) {
        archive_set_error(reader, EILSEQ, "%s", next.error().c_str());
        return -1;
    }
    *block = next->data();
    return static_cast<la_ssize_t>(next->size());
}

std::string reader_failure(archive* reader) {
    const char* message = archive_error_string(reader);
    return message != nullptr ? message : "the update package is not a valid tar archive";
}

class EntryUnpacker {
public:
    EntryUnpacker(archive* reader, archive* writer, const fs::path& root)
        : reader_(reader), writer_(writer), root_(root) {}

    std::expected<void, std::string> unpack(archive_entry* entry) {
        const char* name = archive_entry_pathname(entry);
        if (name == nullptr) {
            return std::unexpected(
                std::string("the update package holds an entry whose path cannot be read"));
        }
        entry_name_ = name;
        auto target = entry_target(entry_name_, root_);
        if (!target) {
            return std::unexpected(target.error());
        }
        target_ = std::move(*target);
        if (auto linked = redirect_links(entry); !linked) {
            return linked;
        }
        archive_entry_set_pathname(entry, target_.c_str());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & kept_permissions);
        if (!succeeded(archive_write_header(writer_, entry))) {
            return writer_failure();
        }
        if (archive_entry_size(entry) > 0 && archive_entry_filetype(entry) == AE_IFREG) {
            if (auto copied = copy_data(); !copied) {
                return copied;
            }
        }
        if (!succeeded(archive_write_finish_entry(writer_))) {
            return writer_failure();
        }
        return {};
    }

private:
    std::unexpected<std::string> failure(std::string_view why) const {
        return std::unexpected("failed to unpack `" + entry_name_ + "` into `" + target_.string() +
                               "`: " + std::string(why));
    }

    std::unexpected<std::string> writer_failure() const {
        const char* why = archive_error_string(writer_);
        return failure(why != nullptr ? why : "unknown error");
    }

    std::expected<void, std::string> redirect_links(archive_entry* entry) const {
        if (const char* hard_link = archive_entry_hardlink(entry); hard_link != nullptr) {
            auto linked = entry_target(hard_link, root_);
            if (!linked) {
                return failure("the hard link's target `" + std::string(hard_link) +
                               "` is absolute or climbs out with `..`");
            }
            if (auto plain = refuse_links_on_the_way(*linked); !plain) {
                return plain;
            }
            archive_entry_set_hardlink(entry, linked->c_str());
            return {};
        }
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
            return {};
        case AE_IFLNK: {
            const char* text = archive_entry_symlink(entry);
            if (text == nullptr || !link_text_stays_inside(target_, text, root_)) {
                return failure("the link leads out of the new bundle");
            }
            return {};
        }
        default:
            return failure("only files, folders and links may be in an update package");
        }
    }

    // A hard link made through a symbolic link could name a file anywhere.
    std::expected<void, std::string> refuse_links_on_the_way(const fs::path& linked) const {
        fs::path walked = root_;
        std::error_code error;
        for (const auto& part : linked.lexically_relative(root_)) {
            walked /= part;
            if (fs::is_symlink(walked, error)) {
                return failure("the hard link's target lies behind a symbolic link");
            }
        }
        return {};
    }

    std::expected<void, std::string> copy_data() const {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        while (true) {
            const int read = archive_read_data_block(reader_, &block, &size, &offset);
            if (read == ARCHIVE_EOF) {
                return {};
            }
            if (!succeeded(read)) {
                return std::unexpected(reader_failure(reader_));
            }
            if (!succeeded(archive_write_data_block(writer_, block, size, offset))) {
                return writer_failure();
            }
        }
    }

    archive* reader_;
    archive* writer_;
    const fs::path& root_;
    std::string entry_name_;
    fs::path target_;
};

} // namespace

std::expected<void, std::string> unpack_package(std::string_view package, const fs::path& root) {
    GzipStream gzip(package);
    const ArchiveReader reader(archive_read_new());
    const ArchiveWriter writer(archive_write_disk_new());
    if (!reader || !writer) {
        return std::unexpected(std::string("not enough memory to read the update package"));
    }
    // ustar, with the GNU and PAX extensions.
    archive_read_support_format_tar(reader.get());
    archive_write_disk_set_options(writer.get(), extract_flags);
    if (archive_read_open(reader.get(), &gzip, nullptr, read_decompressed, nullptr) != ARCHIVE_OK) {
        return std::unexpected(reader_failure(reader.get()));
    }
    EntryUnpacker unpacker(reader.get(), writer.get(), root);
    while (true) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF) {
            break;
        }
        if (!succeeded(next)) {
            return std::unexpected(reader_failure(reader.get()));
        }
        if (auto unpacked = unpacker.unpack(entry); !unpacked) {
            return unpacked;
        }
    }
    // Folders get their times and permissions here, after everything inside them was written.
    if (!succeeded(archive_write_close(writer.get()))) {
        const char* why = archive_error_string(writer.get());
        return std::unexpected("failed to unpack into `" + root.string() +
                               "`: " + (why != nullptr ? why : "unknown error"));
    }
    if (auto checked = gzip.finish(); !checked) {
        return checked;
    }
    return check_links_stay_inside(root);
}

} // namespace zorvia::services::updater
