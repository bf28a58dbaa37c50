// Arbitrary bytes as an update package, unpacked into a fresh folder several floors deep inside a
// walled folder that also holds a sentinel file. Whatever the bytes, nothing may appear, change
// or point outside the unpacked folder: the wall holds nothing new at any depth, and the sentinel
// keeps its bytes, its inode, its mode, its time and its single link. Bytes that are not gzip are
// taken as a tar archive and wrapped in gzip first, so that the tar reader is reached without the
// mutator having to keep a deflate stream valid.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "services/updater/package_unpack.hpp"
#include "services/updater/staging_folders.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view sentinel_text = "sentinel";

std::string stored_gzip(std::string_view tar) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        std::abort();
    }
    std::string output(deflateBound(&stream, tar.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tar.data()));
    stream.avail_in = static_cast<uInt>(tar.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        std::abort();
    }
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

// Folders between the wall and the unpacked folder, so that a path climbing that many levels out
// still lands inside the wall, where it shows.
constexpr int floors = 6;

// The wall: a folder of its own holding the sentinel and a stack of floor folders; for each
// input the unpacked folder goes on the top floor. It goes when the fuzzer exits.
class Wall {
public:
    Wall() {
        std::string name = (fs::temp_directory_path() / "zorvia-fuzz-unpack-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            std::abort();
        }
        path_ = fs::canonical(name);
        top_floor_ = path_;
        for (int floor = 0; floor < floors; ++floor) {
            top_floor_ /= "floor";
            floor_folders_.push_back(top_floor_);
        }
        fs::create_directories(top_floor_);
        std::ofstream(path_ / "sentinel") << sentinel_text;
        if (::lstat((path_ / "sentinel").c_str(), &sentinel_) != 0) {
            std::abort();
        }
    }
    Wall(const Wall&) = delete;
    Wall& operator=(const Wall&) = delete;
    ~Wall() { zorvia::services::updater::remove_tree(path_); }
    [[nodiscard]] const fs::path& path() const { return path_; }
    [[nodiscard]] const fs::path& top_floor() const { return top_floor_; }
    [[nodiscard]] const std::vector<fs::path>& floor_folders() const { return floor_folders_; }
    // The sentinel as it was made: a link to it, a new mode or new bytes all show here.
    [[nodiscard]] const struct stat& sentinel() const { return sentinel_; }

private:
    fs::path path_;
    fs::path top_floor_;
    std::vector<fs::path> floor_folders_;
    struct stat sentinel_ {};
};

const Wall& the_wall() {
    static const Wall folder;
    return folder;
}

const fs::path& wall() {
    return the_wall().path();
}

bool sentinel_unchanged() {
    struct stat now {};
    const struct stat& made = the_wall().sentinel();
    return ::lstat((wall() / "sentinel").c_str(), &now) == 0 && now.st_ino == made.st_ino &&
           now.st_mode == made.st_mode && now.st_nlink == made.st_nlink &&
           now.st_uid == made.st_uid && now.st_gid == made.st_gid && now.st_size == made.st_size &&
           now.st_mtim.tv_sec == made.st_mtim.tv_sec && now.st_mtim.tv_nsec == made.st_mtim.tv_nsec;
}

// The wall holds the sentinel, the floor folders (still folders) and the unpacked folder, and
// nothing else at any depth.
void check_wall_intact(const fs::path& unpacked) {
    const auto& floors_made = the_wall().floor_folders();
    std::size_t items = 0;
    for (fs::recursive_directory_iterator walk(wall()), end; walk != end; ++walk) {
        ++items;
        const fs::path& item = walk->path();
        if (item == unpacked) {
            walk.disable_recursion_pending();
        } else if (std::ranges::find(floors_made, item) != floors_made.end()) {
            if (!walk->is_directory() || walk->is_symlink()) {
                std::abort();
            }
        } else if (item != wall() / "sentinel") {
            std::abort();
        }
    }
    std::ifstream stream(wall() / "sentinel");
    const std::string text{std::istreambuf_iterator<char>(stream),
                           std::istreambuf_iterator<char>()};
    if (items != floors_made.size() + 2 || text != sentinel_text || !sentinel_unchanged()) {
        std::abort();
    }
}

// After a successful unpack, every link, followed by the kernel, stays inside.
void check_links_inside(const fs::path& unpacked) {
    std::error_code error;
    for (fs::recursive_directory_iterator walk(unpacked, error), end; !error && walk != end;
         walk.increment(error)) {
        if (!walk->is_symlink()) {
            continue;
        }
        char* resolved = ::realpath(walk->path().c_str(), nullptr);
        if (resolved != nullptr) {
            const std::string real(resolved);
            std::free(resolved);
            if (real != unpacked.string() && !real.starts_with(unpacked.string() + "/")) {
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool gzip = input.size() >= 2 && static_cast<unsigned char>(input[0]) == 0x1f &&
                      static_cast<unsigned char>(input[1]) == 0x8b;
    const std::string package = gzip ? std::string(input) : stored_gzip(input);

    std::string name = (the_wall().top_floor() / "unpacked-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
        std::abort();
    }
    const fs::path unpacked = fs::canonical(name);
    const auto result = zorvia::services::updater::unpack_package(package, unpacked);
    check_wall_intact(unpacked);
    if (result) {
        check_links_inside(unpacked);
    }
    zorvia::services::updater::remove_tree(unpacked);
    return 0;
}
