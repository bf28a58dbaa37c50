#include "acl/origin_facts.hpp"

#include <mutex>

#include "web/url.hpp"

namespace zorvia::acl {

OriginFactsCache::OriginFactsCache(std::string app_scheme, std::string app_host,
                                   std::vector<std::shared_ptr<const RemoteOriginPattern>> patterns)
    : app_scheme_(std::move(app_scheme)), app_host_(std::move(app_host)),
      patterns_(std::move(patterns)) {
    kept_.reserve(capacity);
}

OriginFacts OriginFactsCache::facts_of(std::string_view page_url) const {
    const bool keep = page_url.size() <= longest_kept_url;
    if (keep) {
        const std::shared_lock reading(lock_);
        if (const auto found = kept_.find(page_url); found != kept_.end()) {
            return found->second;
        }
    }
    const OriginFacts facts = work_out(page_url);
    if (keep) {
        const std::unique_lock writing(lock_);
        // Forgetting everything at once keeps the bound without bookkeeping per entry; a page
        // that is still calling is worked out again on its next call.
        if (kept_.size() >= capacity) {
            kept_.clear();
        }
        kept_.try_emplace(std::string(page_url), facts);
    }
    return facts;
}

OriginFacts OriginFactsCache::work_out(std::string_view page_url) const {
    OriginFacts facts;
    const auto url = web::Url::parse(page_url);
    if (!url) {
        return facts; // local to nothing, passes nothing
    }
    // The port and path are not compared: any page of the app-private origin is local.
    facts.local = url->scheme() == app_scheme_ && url->hostname() == app_host_;
    for (const auto& pattern : patterns_) {
        // A test that fails with an error counts as no match.
        const auto passed = pattern->compiled.test(*url);
        if (passed && *passed) {
            facts.passes |= std::uint64_t{1} << pattern->index;
        }
    }
    return facts;
}

} // namespace zorvia::acl
