/*
 * Hands control to zorvia::run and exits with 0 once it returns.
 */
#include "app/run.hpp"

int main() {
    zorvia::run();
    return 0;
}
