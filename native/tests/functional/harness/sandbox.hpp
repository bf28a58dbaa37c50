#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zorvia::functional {

// Functional tests run in private network and mount namespaces: their servers listen on the
// real ports 443 and 80 without colliding with anything, /etc/hosts and the CA bundle can be
// replaced for them alone, and the machine itself is never changed. Without root, a user
// namespace mapped to root gives the same powers inside it and none outside.
//
// Moves this process into its namespaces; must run before any thread starts. Throws with a
// one-line reason when the machine allows no namespaces to this user.
void enter_sandbox();

// Sets up what the sandbox needs once: loopback and a virtual link, a private /tmp that still
// shows the machine's, a private folder for the X server's compiled keymaps, and a scratch
// folder in /tmp (TMPDIR points there).
void prepare_sandbox();

// This process's scratch folder, in the private /tmp: gone with the namespace.
const std::filesystem::path& scratch_folder();

// Bind-mounts a file with `content` over `target`, for the rest of this process.
void replace_system_file(const std::filesystem::path& target, const std::string& content);

// Names resolved to 127.0.0.1 through /etc/hosts.
void set_hosts(const std::vector<std::string>& names);

// Removes or restores the default route, so that the web engine sees the network go and come.
void set_network_online(bool online);

} // namespace zorvia::functional
