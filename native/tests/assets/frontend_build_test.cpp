/*
 * Runs the frontend build on a temporary copy of a fixture project and inspects the files it
 * writes. The tests read the finished page to learn the names of the script and stylesheet, then
 * compare those names with hashes of the written contents. They also cover domain substitution,
 * removal of stale files, verbatim copies of public files, and the errors for broken projects or
 * unsuitable output folders.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frontend_build/frontend_build.hpp"
#include "served.hpp"

namespace zorvia::tools {
namespace {

namespace fs = std::filesystem;
using assets::testing::expected_name_hash;
using assets::testing::read_text_file;

// Creates missing parent folders and replaces an existing file.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A copy of the fixture project in a fresh folder, so that tests can change its files.
class FrontendBuild : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep tests that run at the same time out of each other's
        // folders. Removing the folder first also lets a test call SetUp() again for a fresh
        // project.
        base_ = fs::temp_directory_path() /
                ("zorvia-frontend-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_);
        fs::copy(fs::path(ZORVIA_ASSETS_FIXTURES) / "frontend", root(),
                 fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path root() const { return base_ / "project"; }
    fs::path dist() const { return base_ / "dist"; }

    // Project and output are siblings under base_, so the output never holds the sources in these
    // builds.
    std::expected<std::vector<fs::path>, std::string> build(std::string domain = "school.test") {
        return build_frontend({root(), dist(), std::move(domain)});
    }

    // The path the page references for the first file matching the pattern.
    std::string referenced(const std::string& pattern) const {
        // The page needs a name of its own, because the match keeps iterators into it. Without a
        // match, a failure is recorded and an empty text returned.
        const std::string page = read_text_file((dist() / "index.html").string());
        std::smatch match;
        EXPECT_TRUE(std::regex_search(page, match, std::regex(pattern))) << pattern;
        return match.empty() ? std::string() : match.str(1);
    }
    std::string script() const { return referenced(R"re(src="(/assets/main-[^"]+\.js)")re"); }
    std::string style() const { return referenced(R"re(href="(/assets/main-[^"]+\.css)")re"); }

    fs::path base_;
};

TEST_F(FrontendBuild, RewritesReferencesToContentHashedFiles) {
    ASSERT_TRUE(build());
    const std::string page = read_text_file((dist() / "index.html").string());
    EXPECT_EQ(page.find("/src/"), std::string::npos);
    EXPECT_NE(page.find("src=\"assets/logo.png\""), std::string::npos); // not a source file

    // The referenced path starts with a slash, so it is appended as text; joining it with the path
    // operator `/` would discard dist().
    const std::string script_content = read_text_file(dist().string() + script());
    const std::string style_content = read_text_file(dist().string() + style());
    // The hash is taken over the written file, after any substitution, not over the source.
    EXPECT_EQ(script(), "/assets/main-" + expected_name_hash(script_content) + ".js");
    EXPECT_EQ(style(), "/assets/main-" + expected_name_hash(style_content) + ".css");
    EXPECT_TRUE(std::regex_match(script(), std::regex(R"(/assets/main-[A-Za-z0-9_-]{8}\.js)")));
    EXPECT_EQ(style_content, read_text_file((root() / "src/style.css").string()));

    std::vector<std::string> assets;
    for (const auto& entry : fs::directory_iterator(dist() / "assets")) {
        assets.push_back("/assets/" + entry.path().filename().string());
    }
    // Both names are alike up to the hash, so the hashes of the fixture files decide which sorts
    // first. The comparison also shows that nothing else was written to this folder.
    std::ranges::sort(assets);
    EXPECT_EQ(assets, (std::vector<std::string>{style(), script()}));
}

TEST_F(FrontendBuild, ReplacesThePlatformDomainBeforeHashing) {
    ASSERT_TRUE(build("first.test"));
    const std::string first_script = script();
    const std::string first_style = style();
    const std::string content = read_text_file(dist().string() + first_script);
    EXPECT_NE(content.find("const platformDomain = \"first.test\";"), std::string::npos);
    const std::string page = read_text_file((dist() / "index.html").string());
    EXPECT_NE(page.find("content=\"first.test\""), std::string::npos);
    EXPECT_NE(page.find("school on first.test."), std::string::npos);
    EXPECT_EQ(page.find("__ZORVIA_PLATFORM_DOMAIN__"), std::string::npos);

    ASSERT_TRUE(build("second.test"));
    // The script contains the domain, so its new content needs a new name. The stylesheet does
    // not, and keeps its name.
    EXPECT_NE(script(), first_script);
    EXPECT_EQ(style(), first_style);
}

TEST_F(FrontendBuild, NamesFollowTheContentAndStaleFilesGo) {
    ASSERT_TRUE(build());
    const std::string old_script = script();
    const std::string old_style = style();

    write_text(root() / "src/main.js", "console.log('changed');\n");
    ASSERT_TRUE(build());
    EXPECT_NE(script(), old_script);
    EXPECT_EQ(style(), old_style);
    // The second build writes into the same output folder, so the script left by the first must be
    // removed.
    EXPECT_FALSE(fs::exists(dist().string() + old_script));
    EXPECT_EQ(read_text_file(dist().string() + script()), "console.log('changed');\n");

    write_text(root() / "src/main.js",
               read_text_file(ZORVIA_ASSETS_FIXTURES "/frontend/src/main.js"));
    ASSERT_TRUE(build());
    // Restoring the source brings the old name back: it depends on the content, not on earlier
    // builds.
    EXPECT_EQ(script(), old_script);
}

TEST_F(FrontendBuild, CopiesPublicFilesAsTheyAre) {
    // The placeholder is replaced in the page and its script, but must stay untouched in a public
    // file.
    write_text(root() / "public/raw.txt", "__ZORVIA_PLATFORM_DOMAIN__ stays");
    ASSERT_TRUE(build());
    EXPECT_EQ(read_text_file((dist() / "raw.txt").string()), "__ZORVIA_PLATFORM_DOMAIN__ stays");
    // Binary content, a nested page with the same file name as the main one, and a name with a
    // blank.
    for (const char* file : {"images/pixel.png", "docs/index.html", "with space.txt"}) {
        EXPECT_EQ(read_text_file((dist() / file).string()),
                  read_text_file((root() / "public" / file).string()))
            << file;
    }
}

TEST_F(FrontendBuild, HandlesAnyNumberOfReferencedSources) {
    // Mixes double quotes, single quotes and no quotes, and refers to one script twice. The
    // rewrite must keep the quoting and everything around the paths as it was.
    write_text(root() / "index.html",
               "<script type=\"module\" src=\"/src/app.js\"></script>\n"
               "<script src=\"/src/lib/extra.js\"></script>\n"
               "<script src='/src/lib/extra.js'></script>\n"
               "<link rel=\"stylesheet\" href=\"/src/one.css\"><link rel=stylesheet "
               "href=/src/two.css>\n");
    write_text(root() / "src/app.js", "app();");
    write_text(root() / "src/lib/extra.js", "extra();");
    write_text(root() / "src/one.css", "a{}");
    write_text(root() / "src/two.css", "b{}");
    const auto inputs = build();
    ASSERT_TRUE(inputs) << inputs.error();

    const std::string page = read_text_file((dist() / "index.html").string());
    const std::string extra = "/assets/extra-" + expected_name_hash("extra();") + ".js";
    // Scripts keep their own base name, but both stylesheets come out as `app-`, like the first
    // script, and not as `one-` or `two-`. Only their hashes tell them apart.
    EXPECT_EQ(page, "<script type=\"module\" src=\"/assets/app-" + expected_name_hash("app();") +
                        ".js\"></script>\n<script src=\"" + extra + "\"></script>\n<script src='" +
                        extra + "'></script>\n<link rel=\"stylesheet\" href=\"/assets/app-" +
                        expected_name_hash("a{}") +
                        ".css\"><link rel=stylesheet href=/assets/app-" +
                        expected_name_hash("b{}") + ".css>\n");
    // The returned inputs name a source once even when the page refers to it twice, and they
    // include the page itself.
    EXPECT_EQ(std::ranges::count(*inputs, root() / "src/lib/extra.js"), 1);
    EXPECT_EQ(std::ranges::count(*inputs, root() / "index.html"), 1);
}

TEST_F(FrontendBuild, FailsClearly) {
    // `damage` breaks a fresh project in one way, and `message_part` must occur somewhere in the
    // resulting error.
    struct Broken {
        std::string_view name;
        std::function<void(const fs::path&)> damage;
        std::string_view message_part;
    };
    const Broken cases[] = {
        {"no page", [](const fs::path& root) { fs::remove(root / "index.html"); },
         "index.html: not found"},
        {"missing source", [](const fs::path& root) { fs::remove(root / "src/style.css"); },
         "index.html references /src/style.css"},
    };
    for (const Broken& broken : cases) {
        SCOPED_TRACE(broken.name);
        // Restores the project that the previous case damaged and empties the output.
        SetUp();
        broken.damage(root());
        const auto result = build();
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(broken.message_part), std::string::npos) << result.error();
        // A failed build must not leave a page behind.
        EXPECT_FALSE(fs::exists(dist() / "index.html"));
    }
}

TEST_F(FrontendBuild, RefusesAnOutputThatHoldsTheSources) {
    // The project itself, its parent, and the same parent written with `..`, which a plain
    // comparison of path texts would miss.
    for (const fs::path& output : {root(), base_, root() / ".."}) {
        SCOPED_TRACE(output);
        // Called directly because build() always writes to dist().
        const auto result = build_frontend({root(), output, "school.test"});
        ASSERT_FALSE(result);
        // A build clears old files from its output, so the refusal has to come before anything is
        // deleted.
        EXPECT_TRUE(fs::exists(root() / "index.html"));
    }
}

} // namespace
} // namespace zorvia::tools
