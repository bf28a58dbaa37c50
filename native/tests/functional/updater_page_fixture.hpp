#pragma once

// The program installed as a bundle, its release feed under the feed's real host name played by
// the test's HTTPS server.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/functional_test.hpp"

namespace zorvia::functional {

class UpdaterPageTest : public FunctionalTest {
protected:
    std::vector<std::string> host_names() const override {
        auto names = FunctionalTest::host_names();
        names.push_back(feed_host());
        return names;
    }

    static std::string feed_host() {
        const std::string url = ZORVIA_TEST_RELEASE_FEED_URL;
        const auto start = url.find("://") + 3;
        return url.substr(start, url.find('/', start) - start);
    }

    static std::string feed_path() {
        const std::string url = ZORVIA_TEST_RELEASE_FEED_URL;
        return url.substr(url.find('/', url.find("://") + 3));
    }

    // Whether `request` asks the release feed.
    static bool asks_feed(const HttpRequest& request) {
        return request.host == feed_host() && request.target == feed_path();
    }

    // The program as an installed bundle: its folder carries the marker the updater needs.
    std::filesystem::path installed_program() {
        const auto bundle = folder_ / "Zorvia";
        std::filesystem::create_directories(bundle);
        std::filesystem::copy_file(ZORVIA_TESTPAGES_EXE, bundle / "zorvia_desktop",
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream marker(bundle / "zorvia.bundle");
        return bundle / "zorvia_desktop";
    }
};

} // namespace zorvia::functional
