#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvia::tools {

struct FrontendBuildOptions {
    std::filesystem::path root;   // holds index.html, src/ and optionally public/
    std::filesystem::path output; // the dist folder, replaced as a whole
    std::string platform_domain;
};

inline constexpr std::string_view platform_domain_placeholder = "__ZORVIA_PLATFORM_DOMAIN__";

// Writes the dist folder: index.html with its /src/ references rewritten to
// /assets/<stem>-<hash>.<ext>, those files under assets/, and public/ copied as it is. The
// platform domain replaces its placeholder in the page and the referenced files before
// hashing. Style sheets take the stem of the page's module script, their entry. Returns
// every file and folder read.
std::expected<std::vector<std::filesystem::path>, std::string>
build_frontend(const FrontendBuildOptions& options);

} // namespace zorvia::tools
