/*
 * Fills the placeholders of a feed endpoint with the values of one check. The version is
 * percent-encoded first; then two passes over the same text replace the encoded markers and the
 * plain ones.
 */
#include "services/updater/endpoint_markers.hpp"

#include <array>
#include <cstdio>
#include <string_view>

namespace zorvia::services::updater {
namespace {

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
    // The search resumes behind the inserted value, so a value that contains its own marker cannot
    // keep the loop running forever.
    for (auto at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
}

// So that "1.0.2+abc" stays one query value ("+" would read as a space).
std::string encoded_version(const core::SemVer& version) {
    std::string encoded;
    for (const char c : version.to_string()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '+') {
            // Room for "%", two hex digits and the terminating null: "+" is 0x2B, so "1.0.2+abc"
            // becomes "1.0.2%2Babc".
            std::array<char, 4> escape{};
            std::snprintf(escape.data(), escape.size(), "%%%02X", byte);
            encoded += escape.data();
        } else {
            encoded += c;
        }
    }
    return encoded;
}

} // namespace

std::string substitute_markers(std::string endpoint, const MarkerValues& values) {
    const std::string version = encoded_version(values.current_version);
    // The array holds views into `version` and `values`, which must outlive both loops.
    const std::array<std::pair<std::string_view, std::string_view>, 4> markers{{
        {"current_version", version},
        {"target", values.target},
        {"arch", values.arch},
        {"bundle_type", values.bundle_type},
    }};
    for (const auto& [name, value] : markers) {
        replace_all(endpoint, "%7B%7B" + std::string(name) + "%7D%7D", value);
    }
    for (const auto& [name, value] : markers) {
        replace_all(endpoint, "{{" + std::string(name) + "}}", value);
    }
    return endpoint;
}

} // namespace zorvia::services::updater
