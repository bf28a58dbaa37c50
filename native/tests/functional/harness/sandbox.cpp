#include "sandbox.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <stdexcept>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include "process.hpp"

namespace zorvia::functional {
namespace {

constexpr const char* sandbox_marker = "ZORVIA_FUNCTIONAL_SANDBOX";

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct Socket {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ~Socket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::filesystem::path scratch_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = "/tmp/zorvia-sandbox-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            fail("mkdtemp");
        }
        return std::filesystem::path(pattern);
    }();
    return folder;
}

} // namespace

void enter_sandbox(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--gtest_list_tests")) {
            return;
        }
    }
    if (std::getenv(sandbox_marker) != nullptr) {
        return;
    }
    setenv(sandbox_marker, "1", 1);
    std::vector<char*> command{const_cast<char*>("unshare"), const_cast<char*>("--net"),
                               const_cast<char*>("--mount"), const_cast<char*>("--propagation"),
                               const_cast<char*>("private"), const_cast<char*>("--")};
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    command.push_back(self.data());
    for (int i = 1; i < argc; ++i) {
        command.push_back(argv[i]);
    }
    command.push_back(nullptr);
    execvp("unshare", command.data());
    fail("cannot enter the test sandbox with unshare (functional tests need root)");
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
    // Display sockets, lock files and temporary folders stay inside this sandbox.
    if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
        fail("mounting a private /tmp");
    }
}

void replace_system_file(const std::filesystem::path& target, const std::string& content) {
    const auto replacement = scratch_folder() / target.filename();
    std::ofstream(replacement, std::ios::binary | std::ios::trunc) << content;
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
