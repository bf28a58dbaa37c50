/*
 * Wraps syncfs for a whole file system and fsync for one folder; the first hands back the system's
 * error text, while the second drops a failed open or fsync without a word.
 */
#include "services/updater/tree_flush.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/file_descriptor.hpp"
#include "core/os_error_text.hpp"

namespace zorvia::services::updater {

std::expected<void, std::string> flush_file_system(int folder_descriptor) {
    if (::syncfs(folder_descriptor) != 0) {
        return std::unexpected(core::os_error_text(errno));
    }
    return {};
}

void flush_folder(const char* folder) {
    const core::FileDescriptor descriptor(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.valid()) {
        ::fsync(descriptor.get());
    }
}

} // namespace zorvia::services::updater
