#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvia::tools {

struct HtmlAttribute {
    std::string name; // lower case
    std::string_view value;
    std::size_t value_offset = 0; // where the value starts in the scanned text
};

struct HtmlStartTag {
    std::string name; // lower case
    std::vector<HtmlAttribute> attributes;
    // The raw text up to the closing tag, for the raw-text elements script and style.
    std::string_view text;

    const HtmlAttribute* attribute(std::string_view attribute_name) const;
};

// The start tags of a page, in order, skipping comments, end tags and declarations. Enough
// for hand-written pages; not a full HTML tokenizer (no character references, no
// foreign-content rules).
std::vector<HtmlStartTag> scan_start_tags(std::string_view html);

} // namespace zorvia::tools
