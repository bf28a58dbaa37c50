#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zorvia::functional {

// Functional tests run in private network and mount namespaces: their servers listen on the
// real ports 443 and 80 without colliding with anything, /etc/hosts and the CA bundle can be
// replaced for them alone, and the machine itself is never changed.
//
// Re-executes the test program under `unshare` unless it already runs in its sandbox; returns
// only inside the sandbox (or for listing tests).
void enter_sandbox(int argc, char** argv);

// Sets up what the sandbox needs once: loopback up, a private /tmp.
void prepare_sandbox();

// Bind-mounts a file with `content` over `target`, for the rest of this process.
void replace_system_file(const std::filesystem::path& target, const std::string& content);

// Names resolved to 127.0.0.1 through /etc/hosts.
void set_hosts(const std::vector<std::string>& names);

// Removes or restores the default route, so that the web engine sees the network go and come.
void set_network_online(bool online);

} // namespace zorvia::functional
