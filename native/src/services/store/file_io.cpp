/*
 * Reads whole files and writes them through POSIX calls, with a replaced file's bytes flushed
 * before its name points at them. Replacing and copying aside share write_new_file, which creates,
 * fills, flushes and closes a file; replacing then renames the result over the target, and both
 * flush the folder last. The internal writers return 0 or an errno value, which the public
 * functions turn into text.
 */
#include "services/store/file_io.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_descriptor.hpp"
#include "core/os_error_text.hpp"
#include "core/os_random.hpp"

namespace zorvia::services::store {
namespace {

std::unexpected<std::string> os_failure(int error_number) {
    return std::unexpected(os_error_text(error_number));
}

// Loops because write may take fewer bytes than asked: if 4 of 10 go out, the view shrinks to the
// remaining 6. An interrupted call is repeated; any other failure returns its errno.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// A fresh name in the same folder, hidden, so that the rename stays inside one file system.
std::expected<std::filesystem::path, std::string>
temporary_name(const std::filesystem::path& path) {
    auto random = core::random_u64();
    if (!random) {
        return std::unexpected(random.error());
    }
    // Sixteen hex digits for 64 bits, plus the terminating zero.
    std::array<char, 17> hex{};
    std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(*random));
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp-";
    name += hex.data();
    return path.parent_path() / name;
}

int sync_folder(const std::filesystem::path& folder) {
    core::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno;
    }
    // Some file systems cannot flush a folder; the rename itself has still happened.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        return errno;
    }
    return 0;
}

// Writes `bytes` to a file that must not exist yet, flushed to the disk before it is closed. A
// file it created and could not complete is removed again.
int write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                   bool copy_mode) {
    // O_EXCL makes an existing name fail with EEXIST and return early, so the unlink further down
    // only concerns a file created here.
    core::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        return errno;
    }
    if (copy_mode) {
        // Best effort: a settings file the user restricted stays restricted.
        (void)::fchmod(fd.get(), mode);
    }
    int error = write_all(fd.get(), bytes);
    if (error == 0 && ::fsync(fd.get()) != 0) {
        error = errno;
    }
    // Closed even after a failed write, but a close error counts only when nothing failed before
    // it, so that the first cause is the one reported.
    const int closed = fd.close_checked();
    if (error == 0) {
        error = closed;
    }
    if (error != 0) {
        ::unlink(path.c_str());
    }
    return error;
}

// Five past two in the afternoon on 9 March 2031, UTC, gives "20310309T140500Z": no colons or
// spaces, and names sort by time.
std::string utc_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%SZ", &utc);
    return {text.data(), length};
}

} // namespace

std::string os_error_text(int error_number) {
    return core::os_error_text(error_number);
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    core::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return os_failure(errno);
    }
    std::string bytes;
    struct stat info {};
    // The size is only a hint for reserving memory. The loop reads until end of file, so a file
    // that reports size 0 or grows meanwhile is still read on.
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::array<char, 65536> chunk{};
    while (true) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os_failure(errno);
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

std::expected<void, std::string> replace_file_durably(const std::filesystem::path& path,
                                                      std::string_view bytes) {
    const std::filesystem::path folder = path.parent_path();
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) {
        return os_failure(created.value());
    }
    struct stat old {};
    // `old` starts zeroed, so its mode is 0 when stat fails; has_old then keeps that mode from
    // being applied, and the new file gets the default permissions.
    const bool has_old = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    auto temporary = temporary_name(path);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
    // also carries.
    if (const int error = write_new_file(*temporary, bytes, old.st_mode & 07777, has_old);
        error != 0) {
        return os_failure(error);
    }
    if (::rename(temporary->c_str(), path.c_str()) != 0) {
        // Saved first, because the unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary->c_str());
        return os_failure(error);
    }
    // The rename changes the folder, not the file, so flushing the file's bytes alone would not
    // make the new entry last through a crash.
    if (const int error = sync_folder(folder); error != 0) {
        return os_failure(error);
    }
    return {};
}

std::expected<std::filesystem::path, std::string>
copy_aside_as_corrupt(const std::filesystem::path& path,
                      std::chrono::system_clock::time_point now) {
    // The bytes are copied rather than the file renamed, so the damaged file also stays under its
    // own name.
    auto bytes = read_whole_file(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    const std::string base = path.filename().string() + ".corrupt-" + utc_stamp(now);
    // Tries the base name, then "-1", "-2" and so on up to "-1000". The exclusive create itself
    // decides whether a name is free, so no other process can take it between a check and the
    // write.
    for (int attempt = 0;; ++attempt) {
        auto copy =
            path.parent_path() / (attempt == 0 ? base : base + "-" + std::to_string(attempt));
        const int error = write_new_file(copy, *bytes, 0, false);
        if (error == 0) {
            if (const int synced = sync_folder(path.parent_path()); synced != 0) {
                return os_failure(synced);
            }
            return copy;
        }
        // Two damaged files within one second: number the later copy.
        if (error != EEXIST || attempt >= 1000) {
            return os_failure(error);
        }
    }
}

} // namespace zorvia::services::store
