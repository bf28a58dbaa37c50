// Arbitrary bytes as a settings file. Whatever the reader accepts must survive the way back to
// disk unchanged: the writer takes every value the reader gives, the durable replace puts the
// bytes into a fresh folder (leaving no temporary file behind), and reading the file again gives
// the same entries: the same types (whole numbers stay whole, and -0 may come back as 0, its
// sign being no part of a whole number), doubles bit for bit, keys byte for byte. Writing those
// again gives the same bytes, so a store saved twice does not drift.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "services/store/file_io.hpp"
#include "services/store/settings_format.hpp"
#include "services/store/store_file_read.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = zorvia::services::store;

// A folder of the fuzzer's own, gone when it exits.
class Folder {
public:
    Folder() {
        std::string name = (fs::temp_directory_path() / "zorvia-fuzz-settings-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            std::abort();
        }
        path_ = name;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const fs::path& folder() {
    static const Folder made;
    return made.path();
}

// Whole numbers compare by value whether held signed or unsigned; everything else as the tests'
// strict equality does. The reader bounds the depth, so recursion is safe.
bool same_value(const nlohmann::json& a, const nlohmann::json& b) {
    using Type = nlohmann::json::value_t;
    const auto whole = [](const nlohmann::json& value) {
        return value.type() == Type::number_integer || value.type() == Type::number_unsigned;
    };
    if (whole(a) || whole(b)) {
        return whole(a) && whole(b) && a == b;
    }
    if (a.type() != b.type() || a.size() != b.size()) {
        return false;
    }
    switch (a.type()) {
    case Type::number_float:
        return std::bit_cast<std::uint64_t>(a.get<double>()) ==
               std::bit_cast<std::uint64_t>(b.get<double>());
    case Type::array:
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_value(a[i], b[i])) {
                return false;
            }
        }
        return true;
    case Type::object:
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
            if (left.key() != right.key() || !same_value(left.value(), right.value())) {
                return false;
            }
        }
        return true;
    default:
        return a == b;
    }
}

// Only the settings file itself may be left in the folder after a replace.
void check_only_file(const fs::path& file) {
    for (const auto& item : fs::directory_iterator(folder())) {
        if (item.path() != file) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto entries = store::read_settings(input);
    if (!entries) {
        return 0;
    }
    const auto bytes = store::write_settings(*entries);
    if (!bytes) {
        std::abort();
    }

    // A settings file of an earlier run in the same place is the common case: replace it.
    const fs::path file = folder() / "settings.json";
    if (!store::replace_file_durably(file, *bytes)) {
        std::abort();
    }
    check_only_file(file);
    const auto on_disk = store::read_whole_file(file);
    if (!on_disk || *on_disk != *bytes) {
        std::abort();
    }
    const auto again = store::read_store_file(file, store::json_format());
    if (!again || !same_value(nlohmann::json(*again), nlohmann::json(*entries))) {
        std::abort();
    }
    const auto rewritten = store::write_settings(*again);
    if (!rewritten || *rewritten != *bytes) {
        std::abort();
    }
    return 0;
}
