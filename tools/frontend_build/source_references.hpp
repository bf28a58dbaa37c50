#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvia::tools {

inline constexpr std::string_view source_prefix = "/src/";

// A src or href attribute of a page whose value names a file of the source folder.
struct SourceReference {
    std::size_t offset = 0; // of the value in the page
    std::size_t length = 0;
    std::string path;           // relative to the project root, such as "src/main.js"
    bool module_script = false; // a <script type="module">: the page's entry
};

std::vector<SourceReference> find_source_references(std::string_view html);

} // namespace zorvia::tools
