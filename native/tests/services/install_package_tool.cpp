// Installs a package file into a bundle folder, as the updater does: a separate process that the
// tests can run with fewer rights, or kill at any system call.
// Usage: zorvia_install_package_tool PACKAGE LOCATION [TEMP_FOLDER]
// Prints the failure text and exits 1 on failure.
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>

#include "services/updater/package_install.hpp"

int main(int argc, char** argv) {
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() < 3 || arguments.size() > 4) {
        std::cerr << "usage: zorvia_install_package_tool PACKAGE LOCATION [TEMP_FOLDER]\n";
        return 2;
    }
    std::ifstream stream(arguments[1], std::ios::binary);
    const std::string package{std::istreambuf_iterator<char>(stream),
                              std::istreambuf_iterator<char>()};
    if (!stream.good() && !stream.eof()) {
        std::cerr << "cannot read " << arguments[1] << '\n';
        return 2;
    }
    zorvia::services::updater::InstallSystem system;
    if (arguments.size() == 4) {
        system.user_temp_folder = arguments[3];
    }
    const auto installed =
        zorvia::services::updater::install_package(package, arguments[2], system);
    if (!installed) {
        std::cout << installed.error() << '\n';
        return 1;
    }
    return 0;
}
