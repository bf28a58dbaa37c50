#include "shell/groups/app_data_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_descriptor.hpp"
#include "core/os_error_text.hpp"

namespace zorvia::shell::groups {
namespace {

namespace fs = std::filesystem;

// Both paths are absolute and free of "." and ".." and of a trailing separator.
bool is_within(const fs::path& folder, const fs::path& path) {
    const auto [folder_end, path_end] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end();
}

fs::path without_trailing_separator(fs::path path) {
    if (!path.has_filename() && path.has_relative_path()) {
        return path.parent_path();
    }
    return path;
}

std::string outside_text(std::string_view requested, const fs::path& folder) {
    return "the image path " + std::string(requested) + " is outside the app data folder " +
           folder.string() + "; only files inside it are read";
}

std::string unreadable_text(std::string_view requested, int error_number) {
    return "cannot read the image file " + std::string(requested) + ": " +
           core::os_error_text(error_number);
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string>
read_app_data_file(const fs::path& folder, std::string_view requested, std::size_t max_bytes) {
    if (requested.empty()) {
        return std::unexpected(std::string("the image path is empty"));
    }
    // The system calls would see the path cut at the first NUL, not the path that was checked.
    if (requested.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string("the image path holds a NUL character"));
    }
    const fs::path given(requested);
    const fs::path full = given.is_absolute() ? given : folder / given;

    std::error_code error;
    const fs::path real_folder = without_trailing_separator(fs::weakly_canonical(folder, error));
    if (error) {
        return std::unexpected("cannot resolve the app data folder " + folder.string() + ": " +
                               core::os_error_text(error.value()));
    }
    // Links and ".." resolved as far as the path exists, the rest taken lexically: refuses "../"
    // and links out before anything outside is opened, and before a missing file outside could
    // tell the page that it is missing.
    const fs::path real = without_trailing_separator(fs::weakly_canonical(full, error));
    if (error) {
        return std::unexpected(unreadable_text(requested, error.value()));
    }
    if (!is_within(real_folder, real)) {
        return std::unexpected(outside_text(requested, folder));
    }

    // O_NOFOLLOW: a link whose target is missing, or one put in place after the check, is not
    // followed. O_NONBLOCK: opening a FIFO never waits for a writer; it is then refused as not a
    // regular file.
    const core::FileDescriptor file(
        ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.valid()) {
        return std::unexpected(unreadable_text(requested, errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return std::unexpected(unreadable_text(requested, errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected("the image path " + std::string(requested) +
                               " is not a regular file");
    }
    const auto too_large = [&](const std::string& size) {
        return "the image file " + std::string(requested) + " has " + size + " bytes; at most " +
               std::to_string(max_bytes) + " are read";
    };
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return std::unexpected(too_large(std::to_string(info.st_size)));
    }

    // The file may grow while it is read; one byte past the limit is enough to know.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() > max_bytes) {
                return std::unexpected(too_large("more than " + std::to_string(max_bytes)));
            }
            bytes.resize(std::min(bytes.size() * 2, max_bytes + 1));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(unreadable_text(requested, errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace zorvia::shell::groups
