#pragma once

#include <vector>

#include <nlohmann/json.hpp>

namespace zorvia::acl {

// Scope values as the tables hold them: untyped, interpreted by the service that reads them.
struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// The same values converted into a service's own entry type.
template <class Entry>
struct ScopeLists {
    std::vector<Entry> allow;
    std::vector<Entry> deny;
};

} // namespace zorvia::acl
