/*
 * Turns resolved grants and scopes, still plain text, into the tables that access decisions are
 * made from. One PatternCompiler serves the allowed and the denied commands, so equal pattern
 * texts share one object and a distinct remote pattern has one index across both tables. The first
 * error ends the build and is handed up, so a half-built table is never returned. The remote
 * patterns are taken out of the compiler last, once all grants have been compiled.
 */
#include "acl/access_tables.hpp"

#include <memory>

#include "acl/remote_origin_pattern.hpp"

namespace zorvia::acl {
namespace {

// The search resumes behind the inserted domain, so a marker inside the domain itself is not
// replaced again and the loop comes to an end. Text without the marker comes back unchanged.
std::string with_platform_domain(std::string text, std::string_view platform_domain) {
    for (auto at = text.find(platform_domain_marker); at != std::string::npos;
         at = text.find(platform_domain_marker, at + platform_domain.size())) {
        text.replace(at, platform_domain_marker.size(), platform_domain);
    }
    return text;
}

// Compiles each distinct pattern text once; entries naming the same text share it.
class PatternCompiler {
public:
    explicit PatternCompiler(std::string_view platform_domain)
        : platform_domain_(platform_domain) {}

    std::expected<std::shared_ptr<const RemoteOriginPattern>, std::string>
    remote(const std::string& written) {
        // The filled-in text is the key, so two spellings that become equal once the domain is in
        // place share one pattern and one index.
        const std::string text = with_platform_domain(written, platform_domain_);
        if (const auto found = remotes_.find(text); found != remotes_.end()) {
            return found->second;
        }
        // Tested after the lookup: with 64 patterns held, a repeated text is still served and only
        // a 65th distinct one fails.
        if (remotes_.size() == max_remote_patterns) {
            return std::unexpected("more than " + std::to_string(max_remote_patterns) +
                                   " distinct remote origin patterns");
        }
        auto compiled = compile_remote_origin_pattern(text);
        if (!compiled) {
            return std::unexpected("invalid remote origin pattern `" + text +
                                   "`: " + compiled.error());
        }
        // The size before the push is the position the pattern is about to take, so the first gets
        // 0 and the last possible one 63. Index and position in in_order_ must stay equal, as
        // callers test a URL's result by this index.
        compiled->index = in_order_.size();
        auto shared = std::make_shared<const RemoteOriginPattern>(std::move(*compiled));
        remotes_.emplace(text, shared);
        in_order_.push_back(shared);
        return shared;
    }

    std::expected<std::shared_ptr<const LabelPattern>, std::string> label(const std::string& text) {
        if (const auto found = labels_.find(text); found != labels_.end()) {
            return found->second;
        }
        auto compiled = web::WildcardPattern::compile(text);
        if (!compiled) {
            return std::unexpected("invalid label pattern `" + text + "`: " + compiled.error());
        }
        auto shared = std::make_shared<const LabelPattern>(
            LabelPattern{.text = text, .compiled = std::move(*compiled)});
        labels_.emplace(text, shared);
        return shared;
    }

    // Callable only on an rvalue, because it empties in_order_ while remotes_ keeps its entries; a
    // pattern compiled afterwards would start again at index 0.
    std::vector<std::shared_ptr<const RemoteOriginPattern>> remotes_in_order() && {
        return std::move(in_order_);
    }

private:
    // A view, not a copy: the domain's characters must outlive the compiler.
    std::string_view platform_domain_;
    std::map<std::string, std::shared_ptr<const RemoteOriginPattern>> remotes_;
    std::vector<std::shared_ptr<const RemoteOriginPattern>> in_order_;
    std::map<std::string, std::shared_ptr<const LabelPattern>> labels_;
};

// Keeps the order of the texts and stops at the first that does not compile. No texts give an
// empty list, which matches no label.
std::expected<std::vector<std::shared_ptr<const LabelPattern>>, std::string>
compile_labels(PatternCompiler& compiler, const std::vector<std::string>& texts) {
    std::vector<std::shared_ptr<const LabelPattern>> patterns;
    patterns.reserve(texts.size());
    for (const std::string& text : texts) {
        auto pattern = compiler.label(text);
        if (!pattern) {
            return std::unexpected(std::move(pattern.error()));
        }
        patterns.push_back(std::move(*pattern));
    }
    return patterns;
}

std::expected<GrantEntry, std::string> compile_grant(PatternCompiler& compiler,
                                                     const ResolvedGrant& grant) {
    GrantEntry entry;
    // Without a remote pattern the context stays as GrantEntry sets it up by default.
    if (grant.remote_pattern) {
        auto remote = compiler.remote(*grant.remote_pattern);
        if (!remote) {
            return std::unexpected(std::move(remote.error()));
        }
        entry.context.remote = std::move(*remote);
    }
    auto windows = compile_labels(compiler, grant.window_patterns);
    if (!windows) {
        return std::unexpected(std::move(windows.error()));
    }
    auto webviews = compile_labels(compiler, grant.webview_patterns);
    if (!webviews) {
        return std::unexpected(std::move(webviews.error()));
    }
    entry.window_patterns = std::move(*windows);
    entry.webview_patterns = std::move(*webviews);
    entry.scope_id = grant.scope_id;
    return entry;
}

std::expected<CommandTable, std::string>
compile_commands(PatternCompiler& compiler,
                 const std::map<std::string, std::vector<ResolvedGrant>>& resolved) {
    CommandTable table;
    for (const auto& [command, grants] : resolved) {
        std::vector<GrantEntry> entries;
        entries.reserve(grants.size());
        for (const ResolvedGrant& grant : grants) {
            auto entry = compile_grant(compiler, grant);
            if (!entry) {
                return std::unexpected(std::move(entry.error()));
            }
            entries.push_back(std::move(*entry));
        }
        // The keys come from a map and are therefore distinct, so emplace never drops a command's
        // entries. Their order is that of the resolved grants, which later decides the order in
        // which scopes are merged.
        table.emplace(command, std::move(entries));
    }
    return table;
}

std::expected<Scope, std::string> parse_scope(const ResolvedScope& resolved) {
    Scope scope;
    for (const auto& [texts, into] :
         {std::pair{&resolved.allow, &scope.allow}, std::pair{&resolved.deny, &scope.deny}}) {
        for (const std::string& text : *texts) {
            // With exceptions switched off, malformed text yields a discarded value instead of a
            // throw, so it has to be tested before it is stored.
            auto value = nlohmann::json::parse(text, nullptr, false);
            if (value.is_discarded()) {
                return std::unexpected("invalid scope value `" + text + "`: not JSON");
            }
            into->push_back(std::move(value));
        }
    }
    return scope;
}

} // namespace

std::expected<AccessTables, std::string> compile_access_tables(const ResolvedTables& resolved,
                                                               std::string_view platform_domain) {
    // Shared by both command tables on purpose: with one compiler each, the indexes would start at
    // 0 twice and an entry could point at the wrong pattern. The limit on distinct patterns
    // therefore counts allowed and denied grants together.
    PatternCompiler compiler(platform_domain);
    AccessTables tables;
    auto allowed = compile_commands(compiler, resolved.allowed);
    if (!allowed) {
        return std::unexpected(std::move(allowed.error()));
    }
    auto denied = compile_commands(compiler, resolved.denied);
    if (!denied) {
        return std::unexpected(std::move(denied.error()));
    }
    tables.allowed = std::move(*allowed);
    tables.denied = std::move(*denied);
    for (const auto& [id, resolved_scope] : resolved.command_scopes) {
        auto scope = parse_scope(resolved_scope);
        if (!scope) {
            return std::unexpected(std::move(scope.error()));
        }
        tables.command_scopes.emplace(id, std::move(*scope));
    }
    for (const auto& [service, resolved_scope] : resolved.service_scopes) {
        auto scope = parse_scope(resolved_scope);
        if (!scope) {
            return std::unexpected(std::move(scope.error()));
        }
        tables.service_scopes.emplace(service, std::move(*scope));
    }
    tables.check_application_commands = resolved.check_application_commands;
    tables.remote_patterns = std::move(compiler).remotes_in_order();
    return tables;
}

} // namespace zorvia::acl
