// A page in the real window fetches, verifies and installs an update signed by the key this test
// variant trusts: the bundle folder holds the new tree afterwards, and a package that does not
// match its signature leaves it untouched.
#include <fstream>

#include "harness/process.hpp"
#include "support/test_support.hpp"
#include "updater_page_fixture.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Packs and signs small bundles, serves them with matching manifests from the test's server, and
// lets the installed program update itself from them. Four scenarios run one after another in the
// same window, each page naming the next. The x-case header of a check tells the feed handler
// which manifest to send, and that manifest's URL decides which package is downloaded. The test
// reads the reports in the same order, then looks at the bundle on disk and at the recorded
// requests.
const std::string platform = platform_domain;

class UpdaterInstallPage : public UpdaterPageTest {
protected:
    struct Package {
        std::string bytes;
        std::string signature; // base64 of the .sig file, as a feed carries it
    };

    // A bundle tree naming its version, packed and signed as a release would be.
    Package make_package(const std::string& version, bool with_marker = true) {
        // The folder name carries both the version and the missing marker, so the two 1.0.3
        // packages get separate trees, release-1.0.3 and release-1.0.3-unbundled, and the marker
        // of one cannot slip into the other.
        const auto root = folder_ / ("release-" + version + (with_marker ? "" : "-unbundled"));
        const auto bundle = root / "Zorvia";
        // Without the marker the archive is still signed correctly, so a refusal of that package
        // comes from its content and not from its signature.
        if (with_marker) {
            testing::write_text(bundle / "zorvia.bundle", "");
        }
        testing::write_text(bundle / "zorvia_desktop", "#!/bin/sh\necho " + version + "\n");
        // The mode is 0755. tar records it in the archive, so the packed program is executable.
        fs::permissions(bundle / "zorvia_desktop",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
        testing::write_text(bundle / "share/version.txt", version);
        const auto archive = root / "Zorvia.app.tar.gz";
        // With -C the archive's entries start at "Zorvia/" and do not contain the path of the
        // test's folder.
        const auto packed =
            run_command({"tar", "-C", root.string(), "-czf", archive.string(), "Zorvia"});
        EXPECT_EQ(packed.status, 0) << packed.output;
        // minisign writes the signature beside the archive, under the same name with ".minisig"
        // added; the -t text is its trusted comment, which is signed as well.
        const auto signed_ =
            run_command({"minisign", "-S", "-s", ZORVIA_TEST_UPDATE_SECRET_KEY, "-m",
                         archive.string(), "-t", "zorvia " + version + " linux-x86_64"});
        EXPECT_EQ(signed_.status, 0) << signed_.output;
        // The whole signature file is encoded, comments included, and -w0 keeps the result on one
        // line.
        const auto encoded = run_command({"base64", "-w0", archive.string() + ".minisig"});
        return {testing::read_text(archive), encoded.output};
    }

    static std::string manifest(const std::string& version, const std::string& url,
                                const std::string& signature) {
        return json{{"version", version},
                    {"platforms",
                     {{std::string("linux-") + ZORVIA_TEST_ARCHITECTURE,
                       {{"url", url}, {"signature", signature}}}}}}
            .dump();
    }
};

TEST_F(UpdaterInstallPage, ASchoolPageInstallsASignedUpdateAndATamperedOneChangesNothing) {
    const Package first = make_package("1.0.3");
    const Package second = make_package("1.0.4");
    const Package unbundled = make_package("1.0.3", false);
    std::string tampered = first.bytes;
    // Flipping the lowest bit of the middle byte changes the content but not the size, so the
    // download itself completes normally and only the check against first.signature can fail.
    tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);
    const std::string packages = "https://" + feed_host() + "/packages/";
    server_->add_handler([&](const HttpRequest& request) -> std::optional<HttpResponse> {
        const std::string run = request.header("x-case");
        if (asks_feed(request)) {
            if (run == "install") {
                return HttpResponse{200,
                                    "application/json",
                                    manifest("1.0.4", packages + "second", second.signature),
                                    {}};
            }
            if (run == "unbundled") {
                return HttpResponse{200,
                                    "application/json",
                                    manifest("1.0.3", packages + "unbundled", unbundled.signature),
                                    {}};
            }
            // Both remaining runs get version 1.0.3 with the signature of the untouched package;
            // only the URL differs, so "tampered" downloads bytes that this signature does not
            // cover.
            return HttpResponse{200,
                                "application/json",
                                manifest("1.0.3",
                                         packages + (run == "tampered" ? "tampered" : "first"),
                                         first.signature),
                                {}};
        }
        if (request.host != feed_host()) {
            return std::nullopt;
        }
        // The map holds pointers so that a request does not copy all four archives; only the body
        // that is sent gets copied.
        const std::map<std::string, const std::string*> bodies{
            {"/packages/first", &first.bytes},
            {"/packages/second", &second.bytes},
            {"/packages/unbundled", &unbundled.bytes},
            {"/packages/tampered", &tampered}};
        if (const auto body = bodies.find(request.path()); body != bodies.end()) {
            return HttpResponse{200, "application/octet-stream", *body->second, {}};
        }
        return std::nullopt;
    });
    const std::string school = "https://" + platform + "/index.html";
    const auto scenario = [](const std::string& name, const std::string& next) {
        json text = {{"name", name}, {"checks", {"installUpdate"}}};
        if (!next.empty()) {
            text["next"] = next;
        }
        return text.dump();
    };
    // The second argument is the page that receives the scenario: the first runs on the launcher's
    // own origin, the other three on the school page, told apart by their query. Each "next" must
    // match the following page's address, or the chain stops there.
    serve_scenario(scenario("tampered", school + "?case=unbundled"), "zorvia://");
    serve_scenario(scenario("unbundled", school + "?case=two-step"), school + "?case=unbundled");
    serve_scenario(scenario("two-step", school + "?case=install"), school + "?case=two-step");
    serve_scenario(scenario("install", ""), school + "?case=install");
    const auto program = installed_program();
    const auto bundle = program.parent_path();
    auto zorvia = start(program);

    // A null report means that nothing arrived within the 60 seconds, so it is ruled out before
    // its members are read.
    const json refused = report("tampered", 60s);
    ASSERT_FALSE(refused.is_null()) << zorvia->output();
    EXPECT_EQ(refused["installUpdate"]["outcome"],
              json({{"ok", false}, {"error", "The signature verification failed"}}));
    const json& events = refused["installUpdate"]["events"];
    ASSERT_GE(events.size(), 3U) << events.dump();
    EXPECT_EQ(events.front(),
              json({{"event", "Started"}, {"data", {{"contentLength", tampered.size()}}}}));
    // Finished is reported even for the tampered package: the signature is checked after the
    // complete download, not while the chunks come in.
    EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
    std::size_t received = 0;
    // The loop leaves out the first and the last event, Started and Finished. The chunk lengths
    // between them must add up to the announced length.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        received += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, tampered.size());

    const json invalid_seven = {{"ok", false}, {"error", "The resource id 7 is invalid."}};
    const json kept = report("unbundled", 60s);
    ASSERT_FALSE(kept.is_null()) << zorvia->output();
    const json& refusal = kept["installUpdate"];
    EXPECT_EQ(refusal["wrongUpdate"], invalid_seven);
    EXPECT_EQ(refusal["wrongBytes"], invalid_seven);
    // A package that holds no bundle is refused, and its download handle stays for a retry.
    EXPECT_EQ(refusal["first"]["ok"], false) << refusal.dump();
    // Had the first refusal closed the download handle, the second attempt would fail with an
    // invalid resource id instead of the same error.
    EXPECT_EQ(refusal["second"], refusal["first"]);
    EXPECT_EQ(refusal["wrapper"], refusal["first"]);

    const json two_step = report("two-step", 60s);
    ASSERT_FALSE(two_step.is_null()) << zorvia->output();
    const json& by_hand = two_step["installUpdate"];
    EXPECT_EQ(by_hand["wrongUpdate"], invalid_seven);
    EXPECT_EQ(by_hand["wrongBytes"], invalid_seven);
    EXPECT_EQ(by_hand["first"], json({{"ok", true}, {"value", nullptr}}));
    // A successful installation closed the download handle.
    EXPECT_EQ(by_hand["second"],
              json({{"ok", false},
                    {"error", "The resource id " +
                                  std::to_string(by_hand["bytesRid"].get<std::uint32_t>()) +
                                  " is invalid."}}));
    EXPECT_EQ(by_hand["wrapper"], json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(
        by_hand["again"],
        json({{"ok", false}, {"error", "Error: Update.install called before Update.download"}}));

    // This is the third successful installation by the same running process, after two of 1.0.3 in
    // the previous scenario, so a bundle that was already replaced must be replaceable again.
    const json installed = report("install", 60s);
    ASSERT_FALSE(installed.is_null()) << zorvia->output();
    EXPECT_EQ(installed["installUpdate"]["outcome"], json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(installed["installUpdate"]["events"].back(), json({{"event", "Finished"}}));

    // The bundle now holds the last package's tree, and nothing of the installations is left.
    EXPECT_TRUE(testing::read_text(bundle / "zorvia_desktop") == "#!/bin/sh\necho 1.0.4\n")
        << "the bundle still holds the program it started from";
    // The starting bundle had no share folder, so this file can only come from a package, and
    // 1.0.4 shows that the last one also replaced the 1.0.3 tree.
    EXPECT_EQ(testing::read_text(bundle / "share/version.txt"), "1.0.4");
    EXPECT_TRUE(fs::exists(bundle / "zorvia.bundle"));
    // The search covers the folder that contains the bundle, since leftovers may lie beside it and
    // not only in it.
    for (const auto& entry : fs::directory_iterator(bundle.parent_path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".zorvia-update"))
            << entry.path();
    }
    // Package requests carried the page's download header instead of the check's.
    std::size_t package_requests = 0;
    // Requests to the feed itself are skipped by their path, because they carry the headers of the
    // check and would fail these expectations.
    for (const auto& request : server_->requests()) {
        if (request.host == feed_host() && request.path().starts_with("/packages/")) {
            ++package_requests;
            EXPECT_EQ(request.header("accept"), "application/octet-stream");
            EXPECT_FALSE(request.header("x-download").empty());
            EXPECT_TRUE(request.header("x-case").empty());
            EXPECT_EQ(request.header("user-agent"), "zorvia-updater/1.0.2");
        }
    }
    EXPECT_EQ(package_requests, 6U); // tampered, unbundled twice, first twice, second
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

} // namespace
} // namespace zorvia::functional
