#pragma once

#include <expected>
#include <string>

namespace zorvia::testing {

// Moves the calling process into new namespaces (CLONE_NEW* `flags`) in which it holds root's
// powers: directly when it runs as root, otherwise through a user namespace mapped to root, so
// that tests can mount and set up networks without root on the machine. With CLONE_NEWNS, the
// mounts become private: nothing mounted afterwards is seen outside. The process must still be
// single-threaded. The error is one line that says what to do.
std::expected<void, std::string> enter_private_namespaces(int flags);

} // namespace zorvia::testing
