#pragma once

#include <expected>
#include <string>
#include <vector>

#include "acl/resolved_tables.hpp"
#include "acl_tables/catalogue.hpp"

namespace zorvia::tools::acl_tables {

// The service a catalogue's commands belong to: "core:window" gives "window", any other
// catalogue its own name.
std::string catalogue_service(const std::string& catalogue);

// Turns a capability into table rows:
// - a set stands for its members, recursively, each permission counted once;
// - every command a granted permission allows gets one grant entry per call context (local
//   first, then each remote pattern in order) with the capability's label patterns, named
//   "plugin:" + service + "|" + command; denied commands go to the denied table likewise;
// - a permission with commands and scope values gets a command scope of its own, referenced by
//   its entries; one with scope values only adds them to its service's scope.
// References to unknown catalogues, permissions or sets, and cycles of sets, are errors.
std::expected<acl::ResolvedTables, std::string>
resolve_tables(const Capability& capability, const std::vector<Catalogue>& catalogues);

} // namespace zorvia::tools::acl_tables
