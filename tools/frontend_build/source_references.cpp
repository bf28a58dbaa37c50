/*
 * Walks the start tags of a page and records the position of src and href values that begin with
 * the source prefix.
 */
#include "frontend_build/source_references.hpp"

#include "asset_table/html_scan.hpp"

namespace zorvia::tools {

std::vector<SourceReference> find_source_references(std::string_view html) {
    std::vector<SourceReference> references;
    for (const HtmlStartTag& tag : scan_start_tags(html)) {
        const HtmlAttribute* type = tag.attribute("type");
        // The null check must come first, as a tag may have no type.
        const bool module_script =
            tag.name == "script" && type != nullptr && type->value == "module";
        for (const HtmlAttribute& attribute : tag.attributes) {
            if ((attribute.name == "src" || attribute.name == "href") &&
                attribute.value.starts_with(source_prefix)) {
                // The length still counts the leading slash that the path drops: "/src/main.js"
                // gives length 12 and the 11-character path "src/main.js".
                references.push_back({attribute.value_offset, attribute.value.size(),
                                      std::string(attribute.value.substr(1)), module_script});
            }
        }
    }
    return references;
}

} // namespace zorvia::tools
