// The virtual display of each test's sandbox, also when many tests start theirs at once, as a
// parallel test run does: every sandbox numbers its display :0, so anything the X server keeps
// outside the sandbox under that number is shared between them.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/display.hpp"
#include "harness/process.hpp"
#include "harness/sandbox.hpp"

namespace zorvia::functional {
namespace {

TEST(VirtualDisplay, StartsWithNoWindowOfAnotherTest) {
    VirtualDisplay display(scratch_folder() / "display");
    EXPECT_EQ(display.name().front(), ':');
    // A display shared with another sandbox would show that test's windows.
    EXPECT_TRUE(display.window_titles().empty());
}

TEST(VirtualDisplay, SandboxesStartingTheirDisplaysAtOnceEachGetOne) {
    constexpr int sandboxes = 12;
    constexpr int rounds = 3;
    // The link itself, not the path it reads as: in a chroot or a container that path may not
    // name the file from inside, while the kernel always opens the running executable through it.
    const std::string self = "/proc/self/exe";
    for (int round = 0; round < rounds; ++round) {
        // Each child is this executable again, so it enters a sandbox of its own.
        std::vector<std::unique_ptr<ChildProcess>> children;
        for (int child = 0; child < sandboxes; ++child) {
            children.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{
                    self, "--gtest_filter=VirtualDisplay.StartsWithNoWindowOfAnotherTest"},
                std::map<std::string, std::string>{},
                scratch_folder() /
                    ("child-" + std::to_string(round) + "-" + std::to_string(child) + ".log")));
        }
        for (auto& child : children) {
            EXPECT_EQ(child->wait_for_exit(std::chrono::seconds(60)), 0)
                << "round " << round << ":\n"
                << child->output();
        }
    }
}

} // namespace
} // namespace zorvia::functional
