// The rules of an update check that need no network: which release is an update, which package
// fits this machine, and what a feed endpoint's markers become.
#include <gtest/gtest.h>

#include "services/updater/endpoint_markers.hpp"
#include "services/updater/platform_choice.hpp"
#include "services/updater/version_decision.hpp"

namespace zorvia::services::updater {
namespace {

// A text that does not parse fails the test through EXPECT_TRUE, yet the helper still returns a
// default SemVer, so an empty result is never dereferenced and the remaining cases run.
core::SemVer version(const char* text) {
    auto parsed = core::SemVer::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(core::SemVer{});
}

// One release offered to an installed 1.0.2, with the answer expected from is_update.
struct Decision {
    const char* release;
    bool allow_downgrades;
    bool update;
};

TEST(UpdateDecision, NewerInFullPrecedenceOrDifferentWhenDowngradesAreAllowed) {
    // Build metadata counts here, although SemVer precedence ignores it: 1.0.2+1 updates 1.0.2. It
    // decides only between otherwise equal versions, so 0.9.9+9 stays older. A pre-release ranks
    // below its own release, which refuses 1.0.2-rc.1, while 1.1.0-alpha wins on its minor number.
    // With downgrades allowed the order no longer matters and only an identical version, 1.0.2
    // itself, is turned down.
    const Decision cases[] = {
        {"1.0.3", false, true},       {"1.0.3-beta", false, true}, {"1.0.2+1", false, true},
        {"1.1.0-alpha", false, true}, {"1.0.2", false, false},     {"1.0.2-rc.1", false, false},
        {"1.0.1", false, false},      {"0.9.9+9", false, false},   {"1.0.2", true, false},
        {"1.0.1", true, true},        {"1.0.2-rc.1", true, true},  {"1.0.2+build", true, true},
    };
    for (const auto& [release, allow_downgrades, update] : cases) {
        SCOPED_TRACE(std::string(release) + (allow_downgrades ? " downgrades allowed" : ""));
        EXPECT_EQ(is_update(version("1.0.2"), version(release), allow_downgrades), update);
    }
}

UpdateManifest map_manifest(std::initializer_list<const char*> keys) {
    UpdateManifest manifest;
    // The map is optional and has to exist before keys go in; a manifest without it is the flat
    // kind used below.
    manifest.platforms.emplace();
    for (const char* key : keys) {
        manifest.platforms->insert_or_assign(
            key, PlatformEntry{"https://feed.test/" + std::string(key), "sig-" + std::string(key)});
    }
    return manifest;
}

TEST(UpdatePlatform, TakesThePageKeyAloneOrTheFirstFallbackThatIsThere) {
    // Its fallback keys are linux-x86_64-app and then linux-x86_64, tried in that order when the
    // page gives no key.
    const BuildTarget linux_app{"linux", "x86_64", "app"};
    struct Case {
        UpdateManifest manifest;
        std::optional<std::string> page_key;
        // On success this is the key whose entry must come back, on failure the complete error
        // text.
        std::string chosen_or_error;
    };
    UpdateManifest flat;
    flat.flat = PlatformEntry{"https://feed.test/flat", "sig-flat"};
    // A page key switches the fallbacks off: "foo" fails even though linux-x86_64 is there. Keys
    // are compared with case, so Linux-x86_64 is not found either. A flat manifest has a single
    // entry, which is taken whatever the page key says.
    const Case cases[] = {
        {map_manifest({"linux-x86_64-app", "linux-x86_64"}), std::nullopt, "linux-x86_64-app"},
        {map_manifest({"linux-x86_64"}), std::nullopt, "linux-x86_64"},
        {map_manifest({"darwin-aarch64", "windows-x86_64"}), std::nullopt,
         R"(None of the fallback platforms `["linux-x86_64-app", "linux-x86_64"]` were found in the response `platforms` object)"},
        {map_manifest({"foo", "linux-x86_64"}), "foo", "foo"},
        {map_manifest({"linux-x86_64"}), "Linux-x86_64",
         "the platform `Linux-x86_64` was not found in the response `platforms` object"},
        {map_manifest({"linux-x86_64"}), "foo",
         "the platform `foo` was not found in the response `platforms` object"},
        {flat, std::nullopt, "flat"},
        {flat, "anything", "flat"},
    };
    for (const auto& [manifest, page_key, chosen_or_error] : cases) {
        SCOPED_TRACE(page_key.value_or("(no page key)") + " -> " + chosen_or_error);
        const auto entry = choose_platform(manifest, page_key, linux_app);
        // Neither branch lets the wrong kind of outcome pass: an entry returned where an error is
        // due is compared with a URL built from the error text, and an unexpected error is
        // compared with a bare key.
        if (entry) {
            EXPECT_EQ(*entry, (PlatformEntry{"https://feed.test/" + chosen_or_error,
                                             "sig-" + chosen_or_error}));
        } else {
            EXPECT_EQ(entry.error(), chosen_or_error);
        }
    }
}

TEST(UpdatePlatform, ThisBuildNamesItsSystemArchitectureAndInstaller) {
    const BuildTarget target = this_build_target();
    EXPECT_EQ(target.os, "linux");
    EXPECT_EQ(target.arch, ZORVIA_TEST_ARCHITECTURE);
    // The more specific key comes first. The installer part is read from the target itself, so
    // this check holds for whichever installer the build names.
    EXPECT_EQ(target.fallback_keys(),
              (std::vector<std::string>{"linux-" + target.arch + "-" + target.installer,
                                        "linux-" + target.arch}));
    // Markers match exactly and in lower case; an empty, unknown or differently cased one falls
    // back to "app".
    for (const auto& [marker, installer] :
         std::vector<std::pair<std::string_view, std::string_view>>{{"deb", "deb"},
                                                                    {"rpm", "rpm"},
                                                                    {"appimage", "appimage"},
                                                                    {"msi", "msi"},
                                                                    {"nsis", "nsis"},
                                                                    {"", "app"},
                                                                    {"DEB", "app"},
                                                                    {"snap", "app"}}) {
        EXPECT_EQ(installer_for_package_type(marker), installer) << marker;
    }
}

TEST(UpdateEndpoint, MarkersAreReplacedEncodedFormsFirst) {
    // The plus sign in this version shows that the value is percent-encoded: it must arrive as
    // %2B, since a bare plus in a query is commonly read as a space.
    const MarkerValues values{version("1.0.2+abc.1"), "linux", "x86_64", "app"};
    // Both spellings of a marker are covered, {{target}} and %7B%7Btarget%7D%7D, as is one that
    // occurs twice. An unknown marker stays in the endpoint exactly as written.
    const std::pair<const char*, const char*> cases[] = {
        {"https://feed.test/latest.json", "https://feed.test/latest.json"},
        {"https://feed.test/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
         "%7B%7Bcurrent_version%7D%7D?b=%7B%7Bbundle_type%7D%7D",
         "https://feed.test/linux/x86_64/1.0.2%2Babc.1?b=app"},
        {"https://feed.test/x?v={{current_version}}&t={{target}}&a={{arch}}&k={{bundle_type}}",
         "https://feed.test/x?v=1.0.2%2Babc.1&t=linux&a=x86_64&k=app"},
        {"https://feed.test/{{target}}/{{target}}", "https://feed.test/linux/linux"},
        {"https://feed.test/%7B%7Bunknown%7D%7D", "https://feed.test/%7B%7Bunknown%7D%7D"},
    };
    for (const auto& [endpoint, substituted] : cases) {
        EXPECT_EQ(substitute_markers(endpoint, values), substituted) << endpoint;
    }
    // A page's key goes in as it is, and a later marker it holds is replaced in turn.
    EXPECT_EQ(substitute_markers("https://f.test/{{target}}",
                                 {version("1.0.2"), "k/{{arch}}", "x86_64", "app"}),
              "https://f.test/k/x86_64");
}

} // namespace
} // namespace zorvia::services::updater
