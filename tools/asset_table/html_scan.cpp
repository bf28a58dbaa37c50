/*
 * Walks a page front to back and collects its start tags, their attributes and the raw contents of
 * script and style elements. One scanner holds a single read position: scan steps past each "<",
 * start_tag reads on from there, and attribute consumes one name with its value, leaving the
 * position where the next reader continues. Names are lower-cased copies, but values and raw text
 * are views into the caller's page, which must outlive the result.
 */
#include "asset_table/html_scan.hpp"

#include <algorithm>
#include <optional>

namespace zorvia::tools {

namespace {

constexpr std::string_view whitespace = " \t\n\r\f";

bool is_space(char byte) {
    return whitespace.find(byte) != std::string_view::npos;
}

bool is_ascii_alpha(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// Changes ASCII letters only and keeps the length, so an offset found in the lowered copy holds in
// the original too.
std::string lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](char byte) {
        return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
    });
    return result;
}

class TagScanner {
public:
    explicit TagScanner(std::string_view html) : html_(html), lower_html_(lower(html)) {}

    std::vector<HtmlStartTag> scan() {
        std::vector<HtmlStartTag> tags;
        while ((at_ = html_.find('<', at_)) != std::string_view::npos) {
            if (html_.substr(at_).starts_with("<!--")) {
                // An unclosed comment swallows the rest of the page and so ends the scan.
                const auto end = html_.find("-->", at_ + 4);
                at_ = end == std::string_view::npos ? html_.size() : end + 3;
                continue;
            }
            ++at_;
            if (at_ >= html_.size() || !is_ascii_alpha(html_[at_])) {
                continue; // end tag, declaration or a stray "<"
            }
            if (auto tag = start_tag()) {
                tags.push_back(std::move(*tag));
            }
        }
        return tags;
    }

private:
    std::string_view read_while(auto keep) {
        const std::size_t start = at_;
        while (at_ < html_.size() && keep(html_[at_])) {
            ++at_;
        }
        return html_.substr(start, at_ - start);
    }

    void skip_space() { read_while(is_space); }

    // Empty when the text ends inside the tag: no element starts there.
    std::optional<HtmlStartTag> start_tag() {
        HtmlStartTag tag;
        tag.name = lower(
            read_while([](char byte) { return !is_space(byte) && byte != '/' && byte != '>'; }));
        for (;;) {
            read_while([](char byte) { return is_space(byte) || byte == '/'; });
            if (at_ >= html_.size()) {
                return std::nullopt;
            }
            if (html_[at_] == '>') {
                ++at_;
                break;
            }
            tag.attributes.push_back(attribute());
        }
        // Contents are taken as raw text up to the closing tag, or to the end of the page without
        // one, so a "<" inside a script opens no tag.
        if (tag.name == "script" || tag.name == "style") {
            const auto close = lower_html_.find("</" + tag.name, at_);
            const std::size_t end = close == std::string::npos ? html_.size() : close;
            tag.text = html_.substr(at_, end - at_);
            at_ = end;
        }
        return tag;
    }

    // Must start on a byte that is not space, "/" or ">", which start_tag ensures. In the text a
    // href="/x", starting at offset 2, the value is /x, value_offset is 8 and the position ends at
    // 11, past the quote.
    HtmlAttribute attribute() {
        HtmlAttribute attribute;
        // The first byte is taken as is, so that "=" alone still makes progress.
        const std::size_t name_start = at_++;
        read_while(
            [](char byte) { return !is_space(byte) && byte != '/' && byte != '>' && byte != '='; });
        attribute.name = lower(html_.substr(name_start, at_ - name_start));
        skip_space();
        if (at_ >= html_.size() || html_[at_] != '=') {
            attribute.value_offset = at_;
            return attribute;
        }
        ++at_;
        skip_space();
        if (at_ < html_.size() && (html_[at_] == '"' || html_[at_] == '\'')) {
            const char quote = html_[at_++];
            attribute.value_offset = at_;
            attribute.value = read_while([quote](char byte) { return byte != quote; });
            // Steps over the closing quote; if it is missing, the position stays at the end and
            // start_tag drops the tag.
            at_ = std::min(at_ + 1, html_.size());
        } else {
            attribute.value_offset = at_;
            // A slash does not end an unquoted value, so src=/a/b.js is read whole.
            attribute.value = read_while([](char byte) { return !is_space(byte) && byte != '>'; });
        }
        return attribute;
    }

    std::string_view html_;
    std::string lower_html_;
    std::size_t at_ = 0;
};

} // namespace

// The first of repeated attributes wins. The pointer refers into this tag's own vector.
const HtmlAttribute* HtmlStartTag::attribute(std::string_view attribute_name) const {
    const auto found = std::ranges::find(attributes, attribute_name, &HtmlAttribute::name);
    return found == attributes.end() ? nullptr : &*found;
}

std::vector<HtmlStartTag> scan_start_tags(std::string_view html) {
    return TagScanner(html).scan();
}

} // namespace zorvia::tools
