#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zorvia::functional {

// A certificate authority made for one test run, and a server certificate it signed for the
// given host names. Nothing of it outlives the run.
struct TestCertificates {
    std::filesystem::path ca_certificate;
    std::filesystem::path server_certificate;
    std::filesystem::path server_key;

    static TestCertificates make(const std::filesystem::path& folder,
                                 const std::vector<std::string>& host_names);
};

// Makes the test CA the only one the system trusts, inside the sandbox.
void trust_only(const TestCertificates& certificates);

} // namespace zorvia::functional
