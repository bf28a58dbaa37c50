/*
 * Makes a throwaway certificate authority and a server certificate by running the openssl program
 * step by step. Each step reads files that an earlier one wrote: the authority, then the server's
 * key and request, then the signature that joins them. The authority's certificate can then
 * replace the system's CA bundle, which must happen inside the sandbox.
 */
#include "test_certificates.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "process.hpp"
#include "sandbox.hpp"

namespace zorvia::functional {
namespace {

void openssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"openssl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = run_command(command);
    if (result.status != 0) {
        throw std::runtime_error("openssl failed: " + result.output);
    }
}

} // namespace

// The host list must not be empty, since its first name becomes the subject. An openssl step that
// fails throws and leaves the files made so far.
TestCertificates TestCertificates::make(const std::filesystem::path& folder,
                                        const std::vector<std::string>& host_names) {
    std::filesystem::create_directories(folder);
    TestCertificates made{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    const auto ca_key = folder / "ca.key";
    const auto request = folder / "server.csr";
    const auto extensions = folder / "server.ext";

    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", ca_key, "-out", made.ca_certificate, "-days", "2", "-subj",
             "/CN=Zorvia Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", made.server_key, "-out", request, "-subj", "/CN=" + host_names.front()});

    // For a.test and b.test this gives "DNS:a.test,DNS:b.test", and the loopback address is added
    // after it. Clients check these names, not the subject.
    std::ostringstream names;
    for (std::size_t i = 0; i < host_names.size(); ++i) {
        names << (i == 0 ? "" : ",") << "DNS:" << host_names[i];
    }
    std::ofstream(extensions) << "subjectAltName=" << names.str()
                              << ",IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
                              << "basicConstraints=CA:FALSE\n";
    // Signing takes the extensions from the file, as openssl does not copy them from the request
    // by default.
    openssl({"x509", "-req", "-in", request, "-CA", made.ca_certificate, "-CAkey", ca_key,
             "-CAcreateserial", "-out", made.server_certificate, "-days", "2", "-extfile",
             extensions});
    return made;
}

void trust_only(const TestCertificates& certificates) {
    std::ifstream ca(certificates.ca_certificate);
    std::stringstream pem;
    pem << ca.rdbuf();
    replace_system_file("/etc/ssl/certs/ca-certificates.crt", pem.str());
}

} // namespace zorvia::functional
