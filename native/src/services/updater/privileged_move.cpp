/*
 * Swaps a bundle on disk by running a short shell script under a privilege-raising program. The
 * script's exit code is all that comes back, so anything but zero becomes the one fixed error
 * text. The call blocks until the child ends, including the time the runner's dialog stays open.
 */
#include "services/updater/privileged_move.hpp"

#include <array>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace zorvia::services::updater {
namespace {

// $1 install location, $2 new tree, $3 backup name. `mv -T` never moves into an existing folder.
// A partial copy (across file systems) is removed before the bundle moves back.
constexpr const char* move_script =
    "set -e; mv -T -- \"$1\" \"$3\"; "
    "if mv -T -- \"$2\" \"$1\"; then rm -rf -- \"$3\" || :; "
    "else rm -rf -- \"$1\" || :; mv -T -- \"$3\" \"$1\"; exit 1; fi";

int wait_for(pid_t child) {
    int status = 0;
    // A signal can interrupt the wait, so EINTR starts it again; giving up there would leave the
    // child running and unreaped.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child killed by a signal has no exit code and counts as -1, a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::expected<void, std::string> privileged_move(const std::string& runner,
                                                 const std::filesystem::path& install_location,
                                                 const std::filesystem::path& new_tree,
                                                 const std::filesystem::path& backup) {
    std::string shell = "/bin/sh";
    std::string option = "-c";
    std::string script = move_script;
    // After `sh -c script` the next word becomes $0, so this one fills that place and the three
    // paths land in $1, $2 and $3.
    std::string name = "sh";
    std::string location = install_location.string();
    std::string source = new_tree.string();
    std::string aside = backup.string();
    std::string program = runner;
    // The spawn call wants mutable char pointers ended by a null, hence the named strings above,
    // which must outlive it.
    std::array<char*, 9> arguments{program.data(), shell.data(), option.data(),
                                   script.data(),  name.data(),  location.data(),
                                   source.data(),  aside.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ) != 0) {
        return std::unexpected(std::string(privileged_move_failed));
    }
    if (wait_for(child) != 0) {
        return std::unexpected(std::string(privileged_move_failed));
    }
    return {};
}

} // namespace zorvia::services::updater
