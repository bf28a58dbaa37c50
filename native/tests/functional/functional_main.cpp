#include <cstdio>
#include <exception>

#include <gtest/gtest.h>

#include "harness/sandbox.hpp"

// Every test process runs in its own sandbox; listing the tests needs none.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) {
        try {
            zorvia::functional::enter_sandbox();
            zorvia::functional::prepare_sandbox();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "functional test sandbox: %s\n", error.what());
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
