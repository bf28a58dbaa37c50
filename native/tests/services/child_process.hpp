#pragma once

#include <functional>
#include <string>

namespace zorvia::services::store::testing {

struct ChildOutcome {
    bool exited = false;
    int exit_code = -1;
    std::string report;
};

// Runs `body` in a forked child and returns what it reported: an empty text means success. The
// child starts no threads of its own, so this is safe from the single-threaded test runner.
ChildOutcome run_in_child(const std::function<std::string()>& body);

} // namespace zorvia::services::store::testing
