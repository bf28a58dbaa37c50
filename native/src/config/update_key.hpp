#pragma once

#include <string_view>

namespace zorvia::config {

// Base64 text of the minisign public key that update packages must be signed with. The program
// takes the build setting (update_key.cpp); a test variant links a definition of its own, made
// with a key generated when the tests are built.
std::string_view update_public_key();

} // namespace zorvia::config
