/*
 * Gives the calling process root's powers inside new namespaces. It unshares first, then maps the
 * user to ID 0 if a user namespace was needed, then cuts mount propagation. A failed step returns
 * its message at once and leaves the earlier steps in force.
 */
#include "private_namespaces.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zorvia::testing {
namespace {

// A file that cannot be opened gives an empty string, so a switch this kernel lacks matches
// neither value.
std::string first_line(const char* file) {
    std::ifstream stream(file);
    std::string line;
    std::getline(stream, line);
    return line;
}

// Names the switch that keeps user namespaces from this user, and how to turn it.
std::string user_namespaces_disabled() {
    std::string how = "sudo sysctl -w user.max_user_namespaces=15000";
    if (first_line("/proc/sys/kernel/unprivileged_userns_clone") == "0") {
        how = "sudo sysctl -w kernel.unprivileged_userns_clone=1";
    } else if (first_line("/proc/sys/kernel/apparmor_restrict_unprivileged_userns") == "1") {
        how = "sudo sysctl -w kernel.apparmor_restrict_unprivileged_userns=0";
    }
    return "tests that need root use a user namespace when not run as root, and this machine "
           "disables them for unprivileged users: enable them with '" +
           how + "' (or run the tests as root)";
}

bool write_file(const char* file, const std::string& content) {
    std::ofstream stream(file);
    stream << content;
    // The kernel accepts or rejects a /proc write as it happens; flushing brings that result into
    // the stream's state.
    stream.flush();
    return static_cast<bool>(stream);
}

std::string failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

std::expected<void, std::string> enter_private_namespaces(int flags) {
    // Read before unshare: in a user namespace without a map, these return the overflow ID.
    const uid_t user = getuid();
    const gid_t group = getgid();
    const bool root = user == 0;
    if (unshare(flags | (root ? 0 : CLONE_NEWUSER)) != 0) {
        if (!root && (errno == EPERM || errno == ENOSPC || errno == EUSERS)) {
            return std::unexpected(user_namespaces_disabled());
        }
        return std::unexpected(failure("cannot enter new namespaces"));
    }
    // Without privileges, gid_map is refused until setgroups is denied, so the order matters. User
    // 1000 writes "0 1000 1": inside ID, outside ID, length.
    if (!root && !(write_file("/proc/self/setgroups", "deny") &&
                   write_file("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") &&
                   write_file("/proc/self/gid_map", "0 " + std::to_string(group) + " 1"))) {
        return std::unexpected(failure("cannot map this user to root in its user namespace"));
    }
    if ((flags & CLONE_NEWNS) != 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::unexpected(failure("cannot make the mounts private"));
    }
    return {};
}

} // namespace zorvia::testing
