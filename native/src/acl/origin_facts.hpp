#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "acl/grant_entry.hpp"

namespace zorvia::acl {

// What one page URL amounts to for the access check.
struct OriginFacts {
    bool local = false;       // a page of the app-private origin
    std::uint64_t passes = 0; // bit i: the URL passes remote origin pattern i

    bool passes_pattern(std::size_t index) const { return ((passes >> index) & 1U) != 0; }
};

// Works out the facts of page URLs and keeps those of recently seen ones: parsing a URL and
// testing it against the patterns costs microseconds, and a page calls again and again from
// the same URL. Bounded, safe from any thread; the facts of a URL never change.
class OriginFactsCache {
public:
    static constexpr std::size_t capacity = 256;
    static constexpr std::size_t longest_kept_url = 2048;

    OriginFactsCache(std::string app_scheme, std::string app_host,
                     std::vector<std::shared_ptr<const RemoteOriginPattern>> patterns);

    OriginFacts facts_of(std::string_view page_url) const;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };

    OriginFacts work_out(std::string_view page_url) const;

    std::string app_scheme_;
    std::string app_host_;
    std::vector<std::shared_ptr<const RemoteOriginPattern>> patterns_;

    mutable std::shared_mutex lock_;
    mutable std::unordered_map<std::string, OriginFacts, TextHash, std::equal_to<>> kept_;
};

} // namespace zorvia::acl
