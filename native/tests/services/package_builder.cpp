/*
 * Turns a list of PackageEntry values into a gzip-compressed tar held in memory, or lays the same
 * list out as a folder tree on disk. The factory functions fill the entries, tar_bytes streams
 * them through libarchive into a string and gzip_bytes compresses that string. Entries are handled
 * strictly in list order, so on disk a folder has to come before what it holds and a hard link
 * after its target. tree_snapshot reduces a tree to a map of strings, so that two trees can be
 * compared. Failures reported by libarchive or zlib are thrown as std::runtime_error.
 */
#include "package_builder.hpp"

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

#include <archive.h>
#include <archive_entry.h>

#include "core/c_handle.hpp"
#include "services/updater/staging_folders.hpp"

namespace zorvia::services::updater::testing {
namespace {

namespace fs = std::filesystem;

// The libarchive write callback: `output` is the string given to archive_write_open. Returning the
// full size tells libarchive that every byte was taken; a smaller number would make it offer the
// remainder again.
la_ssize_t append(archive* /*writer*/, void* output, const void* bytes, std::size_t size) {
    static_cast<std::string*>(output)->append(static_cast<const char*>(bytes), size);
    return static_cast<la_ssize_t>(size);
}

// Libarchive's error codes are negative and grow more severe downwards, so only results below
// ARCHIVE_WARN throw. A warning still lets the entry through.
void check(int result, archive* writer) {
    if (result < ARCHIVE_WARN) {
        throw std::runtime_error(std::string("test package: ") + archive_error_string(writer));
    }
}

// The entry's name without its first component.
fs::path inside_bundle(const std::string& name) {
    // "Zorvia/share/icon.png" gives "share/icon.png". "Zorvia/" and a name without a slash both
    // give an empty path, which stands for the bundle folder itself.
    const auto slash = name.find('/');
    return slash == std::string::npos ? fs::path() : fs::path(name.substr(slash + 1));
}

} // namespace

PackageEntry file(std::string name, std::string content, mode_t mode, std::time_t mtime) {
    return {.kind = PackageEntry::Kind::file,
            .name = std::move(name),
            .content = std::move(content),
            .mode = mode,
            .mtime = mtime};
}

// The time is not set here, so the entry keeps the default of the struct's mtime member; the link
// and fifo factories below do the same.
PackageEntry folder(std::string name, mode_t mode) {
    return {
        .kind = PackageEntry::Kind::folder, .name = std::move(name), .content = {}, .mode = mode};
}

PackageEntry symlink(std::string name, std::string target) {
    return {.kind = PackageEntry::Kind::symlink,
            .name = std::move(name),
            .content = std::move(target),
            .mode = 0777};
}

// The target is another entry's full name in the package, first component included. A symbolic
// link's target is instead read from the folder the link lies in.
PackageEntry hardlink(std::string name, std::string target) {
    return {.kind = PackageEntry::Kind::hardlink,
            .name = std::move(name),
            .content = std::move(target),
            .mode = 0644};
}

PackageEntry fifo(std::string name) {
    return {.kind = PackageEntry::Kind::fifo, .name = std::move(name), .content = {}, .mode = 0644};
}

std::string tar_bytes(const std::vector<PackageEntry>& entries) {
    std::string output;
    // Declared after `output` so that it is destroyed first: freeing a writer that an exception
    // left open can still call append.
    const core::CHandle<archive, archive_write_free> writer(archive_write_new());
    check(archive_write_set_format_pax_restricted(writer.get()), writer.get());
    check(archive_write_open(writer.get(), &output, nullptr, append, nullptr), writer.get());
    for (const auto& item : entries) {
        const core::CHandle<archive_entry, archive_entry_free> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), item.name.c_str());
        archive_entry_set_mtime(entry.get(), item.mtime, 0);
        switch (item.kind) {
        case PackageEntry::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The tar header carries the size and goes out before the data, so it must be known
            // here and match what archive_write_data gets.
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
            break;
        case PackageEntry::Kind::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case PackageEntry::Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), item.content.c_str());
            break;
        case PackageEntry::Kind::hardlink:
            // A hard link is a regular file entry with a link target; it carries no bytes of its
            // own, so no size is set and no data follows.
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), item.content.c_str());
            break;
        case PackageEntry::Kind::fifo:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            break;
        }
        archive_entry_set_perm(entry.get(), item.mode);
        check(archive_write_header(writer.get(), entry.get()), writer.get());
        if (item.kind == PackageEntry::Kind::file && !item.content.empty()) {
            // archive_write_data returns a byte count or a negative error, so the result is
            // reduced to a status that check understands.
            check(static_cast<int>(
                      archive_write_data(writer.get(), item.content.data(), item.content.size()) < 0
                          ? ARCHIVE_FATAL
                          : ARCHIVE_OK),
                  writer.get());
        }
    }
    // Closing writes the end-of-archive blocks and flushes what libarchive still buffers. It must
    // come before the return, or the string would lack its tail.
    check(archive_write_close(writer.get()), writer.get());
    return output;
}

std::string gzip_bytes(std::string_view data) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("test package: deflateInit2 failed");
    }
    // deflateBound gives the largest size the result can have, so the single deflate call with
    // Z_FINISH below has room to finish without a loop.
    std::string output(deflateBound(&stream, data.size()), '\0');
    // The cast is needed because next_in may be declared non-const; deflate only reads the input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int result = deflate(&stream, Z_FINISH);
    // Cuts the unused part of the bound. The result is checked only after deflateEnd, so the zlib
    // state is freed on failure too.
    output.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("test package: deflate failed");
    }
    return output;
}

std::string package_bytes(const std::vector<PackageEntry>& entries) {
    return gzip_bytes(tar_bytes(entries));
}

// Modes and times differ between entries on purpose of comparison: an unpacker that drops them
// yields another tree_snapshot. The version is part of each regular file's content, so two
// versions never share a file's bytes. The icon precedes icon-copy.png, which links to it.
std::vector<PackageEntry> bundle_entries(std::string_view version, std::string_view top) {
    const std::string root(top);
    const std::string tag(version);
    return {
        folder(root + "/"),
        file(root + "/zorvia.bundle", tag + " marker\n"),
        file(root + "/zorvia_desktop", "#!/bin/sh\necho " + tag + "\n", 0755, 1'500'000'000),
        folder(root + "/share/", 0750),
        file(root + "/share/zorvia.desktop", "[Desktop Entry]\nName=Zorvia " + tag + "\n"),
        file(root + "/share/icon.png", std::string(5000, 'i') + tag, 0640, 1'400'000'000),
        symlink(root + "/share/current-icon.png", "icon.png"),
        symlink(root + "/launcher", "zorvia_desktop"),
        hardlink(root + "/share/icon-copy.png", root + "/share/icon.png"),
    };
}

void write_bundle(const fs::path& folder, const std::vector<PackageEntry>& entries) {
    fs::create_directories(folder);
    for (const auto& item : entries) {
        // The first component is dropped, so "Zorvia/launcher" lands at `folder`/launcher whatever
        // the package calls its top folder.
        const auto path = folder / inside_bundle(item.name);
        switch (item.kind) {
        case PackageEntry::Kind::folder:
            fs::create_directories(path);
            break;
        case PackageEntry::Kind::file: {
            // The temporary stream is closed at the end of this statement, so the content is on
            // its way before the mode changes, and a read-only mode cannot block the writing. The
            // explicit mode also overrides the umask.
            std::ofstream(path, std::ios::binary) << item.content;
            fs::permissions(path, static_cast<fs::perms>(item.mode));
            break;
        }
        case PackageEntry::Kind::symlink:
            fs::create_symlink(item.content, path);
            break;
        case PackageEntry::Kind::hardlink:
            // The target is a package name, so it loses its first component just like the entry's
            // own name. It must already exist on disk.
            fs::create_hard_link(folder / inside_bundle(item.content), path);
            break;
        case PackageEntry::Kind::fifo:
            ::mkfifo(path.c_str(), item.mode);
            break;
        }
    }
}

// The root itself is not listed. Typical values are "750 folder", "777 link -> icon.png" and, for
// a file with two names, "640 file 1400000000 2 " followed by its bytes.
std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
    std::map<std::string, std::string> snapshot;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        ::lstat(item.path().c_str(), &info);
        std::ostringstream text;
        text << std::oct << (info.st_mode & 07777) << std::dec << ' ';
        // Asked before is_directory(), which follows links and would report a link to a folder as
        // a folder.
        if (item.is_symlink()) {
            text << "link -> " << fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            text << "folder";
        } else {
            std::ifstream stream(item.path(), std::ios::binary);
            // The link count shows whether a hard link survived as one: a plain copy has the same
            // bytes but a count of 1. Only this branch records a time, as a folder's time changes
            // whenever something is created in it.
            text << "file " << info.st_mtime << ' ' << info.st_nlink << ' ' << stream.rdbuf();
        }
        snapshot[item.path().lexically_relative(root).string()] = text.str();
    }
    return snapshot;
}

// Looks at direct children only, and their order is whatever the file system gives.
std::vector<std::string> staging_left_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        const auto name = item.path().filename().string();
        if (name.starts_with(staging_prefix)) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace zorvia::services::updater::testing
