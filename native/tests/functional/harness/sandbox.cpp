#include "sandbox.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <regex>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process.hpp"
#include "support/private_namespaces.hpp"
#include "support/test_support.hpp"

namespace zorvia::functional {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct Socket {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::filesystem::path& scratch_path() {
    static std::filesystem::path path;
    return path;
}

// The machine's X display sockets and locks: the sandbox keeps its own instead, so that displays
// of parallel tests never meet and none of them reaches the machine's.
bool is_display_plumbing(const std::string& name) {
    static const std::regex lock(R"(\.X[0-9]+-lock)");
    return name == ".X11-unix" || std::regex_match(name, lock);
}

// A private /tmp that still shows what the machine's /tmp holds: each entry is bound back in, so
// a checkout under /tmp stays reachable, while what the test makes in /tmp (display sockets and
// locks, D-Bus sockets, its scratch folder) stays in the sandbox and vanishes with it.
void make_private_tmp() {
    const int original = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (original < 0) {
        fail("opening /tmp");
    }
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
        entries.push_back(entry);
    }
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        fail("mounting a private /tmp");
    }
    const std::string through = "/proc/self/fd/" + std::to_string(original) + "/";
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (is_display_plumbing(name)) {
            continue;
        }
        const std::string source = through + name;
        const std::string target = "/tmp/" + name;
        std::error_code error;
        if (entry.is_symlink(error)) {
            std::filesystem::create_symlink(std::filesystem::read_symlink(source, error), target,
                                            error);
            continue;
        }
        if (entry.is_directory(error)) {
            std::filesystem::create_directory(target, error);
        } else {
            std::ofstream{target};
        }
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 &&
            errno != ENOENT) {
            fail("showing /tmp/" + name + " in the private /tmp");
        }
    }
    close(original);
    // Made here, it belongs to the sandbox's root, as the X server wants.
    if (mkdir("/tmp/.X11-unix", 01777) != 0 || chmod("/tmp/.X11-unix", 01777) != 0) {
        fail("making the private /tmp/.X11-unix");
    }
}

// The X server, run as root, writes each keymap it compiles to /var/lib/xkb/server-<display>.xkm
// and removes the file once read. Every sandbox numbers its display :0, so the servers of
// parallel tests would overwrite and remove each other's keymaps there and fail to start; a
// private, empty folder keeps them apart. Without the folder the server writes to /tmp.
void make_private_keymap_folder() {
    const char* folder = "/var/lib/xkb";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return;
    }
    if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755") != 0) {
        fail(std::string("mounting a private ") + folder);
    }
}

void make_scratch_folder() {
    std::string pattern = "/tmp/zorvia-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        fail("making the scratch folder");
    }
    scratch_path() = pattern;
    setenv("TMPDIR", pattern.c_str(), 1);
}

} // namespace

void enter_sandbox() {
    if (auto entered = testing::enter_private_namespaces(CLONE_NEWNET | CLONE_NEWNS); !entered) {
        throw std::runtime_error(entered.error());
    }
}

void prepare_sandbox() {
    Socket socket;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(socket.fd, SIOCGIFFLAGS, &request) != 0) {
        fail("reading the loopback flags");
    }
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(socket.fd, SIOCSIFFLAGS, &request) != 0) {
        fail("bringing loopback up");
    }
    // A link with a non-loopback address: without one, name lookups that ask only for
    // configured address families return nothing, and the web engine would find no host.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"ip", "link", "add", "zv0", "type", "veth", "peer", "name",
                                   "zv1"},
          {"ip", "addr", "add", "192.0.2.1/24", "dev", "zv0"},
          {"ip", "link", "set", "zv0", "up"},
          {"ip", "link", "set", "zv1", "up"}}) {
        if (const auto result = run_command(command); result.status != 0) {
            throw std::runtime_error("setting up the sandbox network failed: " + result.output);
        }
    }
    make_private_tmp();
    make_private_keymap_folder();
    make_scratch_folder();
}

const std::filesystem::path& scratch_folder() {
    if (scratch_path().empty()) {
        throw std::logic_error("the sandbox has no scratch folder before prepare_sandbox()");
    }
    return scratch_path();
}

void replace_system_file(const std::filesystem::path& target, const std::string& content) {
    const auto replacement = scratch_folder() / "system" / target.filename();
    testing::write_text(replacement, content);
    if (mount(replacement.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        fail("bind-mounting over " + target.string());
    }
}

void set_hosts(const std::vector<std::string>& names) {
    std::string hosts = "127.0.0.1 localhost\n::1 localhost\n";
    for (const auto& name : names) {
        hosts += "127.0.0.1 " + name + "\n";
    }
    replace_system_file("/etc/hosts", hosts);
}

void set_network_online(bool online) {
    // The route goes to the sandbox's own virtual link and no further: nothing leaves it.
    const auto result = online ? run_command({"ip", "route", "replace", "default", "dev", "zv0"})
                               : run_command({"ip", "route", "del", "default"});
    if (result.status != 0 && online) {
        throw std::runtime_error("cannot add the default route: " + result.output);
    }
}

} // namespace zorvia::functional
