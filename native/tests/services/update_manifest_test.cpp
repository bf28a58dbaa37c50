// Release feed answers read as update manifests: both forms, and every refusal in the words a
// page sees.
#include <gtest/gtest.h>

#include "services/updater/update_manifest.hpp"

namespace zorvia::services::updater {
namespace {

using json = nlohmann::ordered_json;

// Pins what the reader tolerates as well as what it reads. Both leading "v" letters are dropped,
// so "vv1.2.0-rc.1+7" comes out as 1.2.0-rc.1+7 with its pre-release and build parts kept. The
// unknown key "extra" is ignored. Once "platforms" is an object, the top-level "url" and
// "signature" are not checked either: neither the text that is no URL nor the number 5 causes a
// refusal.
TEST(UpdateManifest, ReadsTheMapForm) {
    const auto manifest = read_update_manifest(json::parse(R"({
        "version": "vv1.2.0-rc.1+7", "notes": "Fixes", "pub_date": "2020-06-22T19:25:57+02:00",
        "extra": [1, 2],
        "platforms": {
            "linux-x86_64": {"url": "https://feed.test/z.tar.gz", "signature": "sig", "size": 3},
            "darwin-aarch64": {"url": "https://feed.test/z.app.tar.gz", "signature": "other"}
        },
        "url": "not looked at", "signature": 5})"));
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version.to_string(), "1.2.0-rc.1+7");
    EXPECT_EQ(manifest->notes, "Fixes");
    ASSERT_TRUE(manifest->pub_date);
    EXPECT_EQ(manifest->pub_date->to_string(), "2020-06-22T19:25:57+02:00");
    ASSERT_TRUE(manifest->platforms);
    EXPECT_EQ(manifest->platforms->size(), 2U);
    // The entry also carried a "size" of 3; the comparison names just the URL and signature, so
    // extra keys inside a platform entry are dropped as well.
    EXPECT_EQ(manifest->platforms->at("linux-x86_64"),
              (PlatformEntry{"https://feed.test/z.tar.gz", "sig"}));
    EXPECT_FALSE(manifest->flat);
}

// A JSON null counts as an absent key for "notes", "pub_date" and "platforms". The null
// "platforms" matters most, because it sends the reader to the flat form, where the top-level
// "url" and "signature" become the one entry in flat.
TEST(UpdateManifest, ReadsTheFlatFormAndTheNameAlias) {
    const auto manifest = read_update_manifest(json::parse(
        R"({"name": "2.0.0", "notes": null, "pub_date": null, "platforms": null,
            "url": "https://feed.test/z.tar.gz", "signature": "sig"})"));
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version.to_string(), "2.0.0");
    EXPECT_FALSE(manifest->notes);
    EXPECT_FALSE(manifest->pub_date);
    EXPECT_FALSE(manifest->platforms);
    EXPECT_EQ(manifest->flat, (PlatformEntry{"https://feed.test/z.tar.gz", "sig"}));
}

struct Refusal {
    const char* manifest;
    // Null means the wording is not pinned and a refusal with some non-empty text is enough.
    const char* message;
};

TEST(UpdateManifest, RefusesWhatIsNoManifestWithThePageText) {
    // Some rows also fix which fault is reported first: with both "url" and "signature" absent the
    // answer names "url". "version" and "name" count as one field, so giving both is a duplicate
    // even when the values agree. An upper-case "V" is not stripped as the lower-case one is. Port
    // 99999 is refused because ports end at 65535.
    const Refusal cases[] = {
        {R"([1])", "invalid type: sequence, expected an update manifest object"},
        {R"("1.0.0")", "invalid type: string \"1.0.0\", expected an update manifest object"},
        {R"({"url": "https://a.test/", "signature": "s"})", "missing field `version`"},
        {R"({"version": "1.0.0", "name": "1.0.0", "url": "https://a.test/", "signature": "s"})",
         "duplicate field `version`"},
        {R"({"version": 1, "url": "https://a.test/", "signature": "s"})",
         "invalid type: integer `1`, expected a string"},
        {R"({"version": "V1.2.0", "url": "https://a.test/", "signature": "s"})", nullptr},
        {R"({"version": "1.2", "url": "https://a.test/", "signature": "s"})", nullptr},
        {R"({"version": "1.0.0", "notes": true, "url": "https://a.test/", "signature": "s"})",
         "invalid type: boolean `true`, expected a string"},
        {R"({"version": "1.0.0", "pub_date": "2020-02-30T00:00:00Z", "url": "https://a.test/",
             "signature": "s"})",
         "invalid value for `pub_date`: the 'day' component is out of range"},
        {R"({"version": "1.0.0"})", "the `url` field was not set on the updater response"},
        {R"({"version": "1.0.0", "url": "https://a.test/"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version": "1.0.0", "signature": "s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version": "1.0.0", "url": "/relative", "signature": "s"})",
         "relative URL without a base"},
        {R"({"version": "1.0.0", "platforms": []})",
         "invalid type: sequence, expected a map of platform entries"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
         "missing field `url`"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://a.test/"}}})",
         "missing field `signature`"},
        {R"({"version": "1.0.0", "platforms": {"k": {"url": "https://a:99999/", "signature": "s"}}})",
         "invalid port number"},
        {R"({"version": "1.0.0", "platforms": {"k": "https://a.test/"}})",
         "invalid type: string \"https://a.test/\", expected a platform entry with `url` and "
         "`signature`"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const auto manifest = read_update_manifest(json::parse(text));
        // A failed ASSERT leaves the whole test, not just this round, so the cases after it do not
        // run; the trace above names the manifest that was wrongly accepted.
        ASSERT_FALSE(manifest);
        if (message != nullptr) {
            EXPECT_EQ(manifest.error(), message);
        } else {
            // The semantic-version parser's own words.
            EXPECT_FALSE(manifest.error().empty());
        }
    }
}

} // namespace
} // namespace zorvia::services::updater
