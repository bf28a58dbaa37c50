/*
 * Unpacks a gzip tar held in memory into a folder. libarchive pulls the tar bytes from a
 * GzipStream through read_decompressed, while unpack_package walks the headers and hands each
 * entry to one EntryUnpacker. That object vets the path, the type and the link target, moves the
 * paths under the root and writes through a second libarchive handle. After the last entry the
 * writer is closed, the gzip stream is finished and the links are checked over the whole tree. The
 * first failure ends the work and leaves in the folder what was already written.
 */
#include "services/updater/package_unpack.hpp"

#include <cerrno>
#include <memory>
#include <sys/stat.h>

#include "services/updater/archive_api.hpp"
#include "services/updater/entry_paths.hpp"
#include "services/updater/gzip_stream.hpp"
#include "services/updater/unpacked_links_check.hpp"

namespace zorvia::services::updater {
namespace {

namespace fs = std::filesystem;

using ArchiveHandle = std::unique_ptr<archive, int (*)(archive*)>;

// Our own checks keep every path inside the folder; these make libarchive refuse as well. Its
// refusal of absolute paths cannot be used: the paths it gets are joined to the folder.
constexpr int extract_flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                              ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;
// The mask keeps the nine read, write and execute bits and drops set-user-ID, set-group-ID and
// sticky: 04755 becomes 0755.
constexpr mode_t kept_permissions = S_IRWXU | S_IRWXG | S_IRWXO;

// ARCHIVE_RETRY (a damaged header the reader skipped) ranks above ARCHIVE_WARN but is a failure.
bool succeeded(la_ssize_t result) {
    return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

// What the reader pulls its bytes from.
struct ReadSource {
    const ArchiveApi& la;
    GzipStream& gzip;
};

// libarchive's read callback: a size of 0 means the end of the input and -1 a failure. The block
// must stay readable until the next call.
la_ssize_t read_decompressed(archive* reader, void* source, const void** block) {
    auto& [la, gzip] = *static_cast<ReadSource*>(source);
    auto next = gzip.next_block();
    if (!next) {
        // The text goes through "%s" so that a percent sign in it is not taken for a format.
        // reader_failure later hands this same text back.
        la.set_error(reader, EILSEQ, "%s", next.error().c_str());
        return -1;
    }
    *block = next->data();
    return static_cast<la_ssize_t>(next->size());
}

std::string reader_failure(const ArchiveApi& la, archive* reader) {
    const char* message = la.error_string(reader);
    return message != nullptr ? message : "the update package is not a valid tar archive";
}

// One object serves all entries in turn: entry_name_ and target_ are overwritten for each and feed
// the failure texts. The handles and the root are borrowed and must outlive it.
class EntryUnpacker {
public:
    EntryUnpacker(const ArchiveApi& la, archive* reader, archive* writer, const fs::path& root)
        : la_(la), reader_(reader), writer_(writer), root_(root) {}

    std::expected<void, std::string> unpack(archive_entry* entry) {
        const char* name = la_.entry_pathname(entry);
        if (name == nullptr) {
            return std::unexpected(
                std::string("the update package holds an entry whose path cannot be read"));
        }
        // A copy is needed because entry_set_pathname below replaces the string that name points
        // to, while failure texts still quote the original path.
        entry_name_ = name;
        auto target = entry_target(entry_name_, root_);
        if (!target) {
            return std::unexpected(target.error());
        }
        target_ = std::move(*target);
        // Links are judged before write_header, which would already create them on the disk.
        if (auto linked = redirect_links(entry); !linked) {
            return linked;
        }
        la_.entry_set_pathname(entry, target_.c_str());
        la_.entry_set_perm(entry, la_.entry_perm(entry) & kept_permissions);
        if (!succeeded(la_.write_header(writer_, entry))) {
            return writer_failure();
        }
        if (la_.entry_size(entry) > 0 && la_.entry_filetype(entry) == AE_IFREG) {
            if (auto copied = copy_data(); !copied) {
                return copied;
            }
        }
        if (!succeeded(la_.write_finish_entry(writer_))) {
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
        const char* why = la_.error_string(writer_);
        return failure(why != nullptr ? why : "unknown error");
    }

    std::expected<void, std::string> redirect_links(archive_entry* entry) const {
        // A hard link names its target from the archive's root, so the target is joined to the
        // root like an entry's own path. A symbolic link further down keeps its text, which is
        // read from the link's own folder.
        if (const char* hard_link = la_.entry_hardlink(entry); hard_link != nullptr) {
            auto linked = entry_target(hard_link, root_);
            if (!linked) {
                return failure("the hard link's target `" + std::string(hard_link) +
                               "` is absolute or climbs out with `..`");
            }
            if (auto plain = refuse_links_on_the_way(*linked); !plain) {
                return plain;
            }
            la_.entry_set_hardlink(entry, linked->c_str());
            return {};
        }
        switch (la_.entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
            return {};
        case AE_IFLNK: {
            const char* text = la_.entry_symlink(entry);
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
        // With root /x and target /x/a/b this tests /x/a and then /x/a/b, so a hard link to a
        // symbolic link is refused as well. The root itself is not tested.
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
            const int read = la_.read_data_block(reader_, &block, &size, &offset);
            if (read == ARCHIVE_EOF) {
                return {};
            }
            if (!succeeded(read)) {
                return std::unexpected(reader_failure(la_, reader_));
            }
            // The offset is passed on because the blocks of a sparse file may leave gaps between
            // them.
            if (!succeeded(la_.write_data_block(writer_, block, size, offset))) {
                return writer_failure();
            }
        }
    }

    const ArchiveApi& la_;
    archive* reader_;
    archive* writer_;
    const fs::path& root_;
    std::string entry_name_;
    fs::path target_;
};

} // namespace

// The root should be canonical, as install_package's caller side makes it: every target is joined
// to it, and the symbolic-link guard looks at the joined path.
std::expected<void, std::string> unpack_package(std::string_view package, const fs::path& root) {
    const auto api = archive_api();
    if (!api) {
        return std::unexpected("the update package cannot be unpacked: " + api.error());
    }
    const ArchiveApi& la = **api;
    GzipStream gzip(package);
    ReadSource source{la, gzip};
    // The reader keeps a pointer to source, so gzip and source are declared before the handles and
    // destroyed after them.
    const ArchiveHandle reader(la.read_new(), la.read_free);
    const ArchiveHandle writer(la.write_disk_new(), la.write_free);
    if (!reader || !writer) {
        return std::unexpected(std::string("not enough memory to read the update package"));
    }
    // ustar, with the GNU and PAX extensions.
    la.read_support_format_tar(reader.get());
    la.write_disk_set_options(writer.get(), extract_flags);
    if (la.read_open(reader.get(), &source, nullptr, read_decompressed, nullptr) != ARCHIVE_OK) {
        return std::unexpected(reader_failure(la, reader.get()));
    }
    EntryUnpacker unpacker(la, reader.get(), writer.get(), root);
    while (true) {
        archive_entry* entry = nullptr;
        const int next = la.read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF) {
            break;
        }
        if (!succeeded(next)) {
            return std::unexpected(reader_failure(la, reader.get()));
        }
        // The entry belongs to the reader and is valid only until the next header is read, so it
        // is dealt with completely here.
        if (auto unpacked = unpacker.unpack(entry); !unpacked) {
            return unpacked;
        }
    }
    // Folders get their times and permissions here, after everything inside them was written.
    if (!succeeded(la.write_close(writer.get()))) {
        const char* why = la.error_string(writer.get());
        return std::unexpected("failed to unpack into `" + root.string() +
                               "`: " + (why != nullptr ? why : "unknown error"));
    }
    // The tar reader can stop at the archive's end marker before the gzip stream is used up, so
    // the stream is asked for its own verdict.
    if (auto checked = gzip.finish(); !checked) {
        return checked;
    }
    // A later entry can change what an earlier link leads through, so the finished tree is judged
    // once more.
    return check_links_stay_inside(root);
}

} // namespace zorvia::services::updater
