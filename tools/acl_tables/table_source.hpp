#pragma once

#include <string>
#include <string_view>

#include "acl/resolved_tables.hpp"

namespace zorvia::tools::acl_tables {

// A C++ string literal holding exactly `text`.
std::string cpp_literal(std::string_view text);

// The C++ source of acl::program_resolved_tables() returning `tables`. Commands that share
// the same grant entries share one list in the source.
std::string write_table_source(const acl::ResolvedTables& tables);

} // namespace zorvia::tools::acl_tables
