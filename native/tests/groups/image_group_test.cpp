/*
 * Takes images through the image commands: in as raw pixels, encoded bytes or a file path, into
 * the web view's resource table, and out again by id as pixels or size. A recording decoder
 * replaces the platform's, so a test can tell which bytes reached decoding and that refused input
 * never did. The fixture points XDG_DATA_HOME into a temporary folder before it sets the group up,
 * and the app data folder is the host's identifier below that. The path tests build real files,
 * links and a pipe there to check what counts as inside.
 */
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../bridge/bridge_test_support.hpp"
#include "groups_test_support.hpp"
#include "shell/groups/image_group.hpp"
#include "shell/groups/image_limits.hpp"

namespace zorvia::shell::groups {
namespace {

namespace fs = std::filesystem;
using bridge::testing::FakeWebview;
using nlohmann::json;
using testing::answer_of;
using testing::FakeHost;
using testing::write_text;

// Stands in for the platform decoder: remembers what it was given, refuses data that starts
// with "bad" with its own text, and otherwise answers one pixel.
class RecordingDecoder final : public ImageDecoder {
public:
    // The group takes ownership of the decoder, so the record lives outside it, with the test.
    // That vector must outlive the group.
    explicit RecordingDecoder(std::vector<std::string>& seen) : seen_(seen) {}
    std::expected<Image, std::string> decode(std::span<const std::uint8_t> bytes) const override {
        // Recorded before the check, so refused data shows up in the record too. The const method
        // may append because the member is a reference, and const does not reach through it.
        seen_.emplace_back(bytes.begin(), bytes.end());
        if (seen_.back().starts_with("bad")) {
            return std::unexpected(std::string("damaged image"));
        }
        // One pixel takes four bytes, so these four values are exactly what a 1 × 1 image needs.
        return Image::make(1, 1, {10, 20, 30, 40});
    }

private:
    std::vector<std::string>& seen_;
};

// Plain char may be signed. The cast turns the byte 0x89 into 137; without it the array could hold
// -119, which the group refuses as no byte.
json bytes_of(std::string_view text) {
    json array = json::array();
    for (const char c : text) {
        array.push_back(static_cast<unsigned char>(c));
    }
    return array;
}

class ImageGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_home_ = (temp_.path() / "data").string();
        environment_.set("XDG_DATA_HOME", data_home_.c_str());
        host_.config_.identity.identifier = "com.example.images";
        ASSERT_TRUE(group_->setup(nullptr, host_));
    }

    // Uses the same web view throughout a test, so an id from one command can be found by the
    // next.
    CommandResult ask(std::string_view command, json args) {
        return answer_of(*group_, command, std::move(args), webview_);
    }

    // Must follow the identifier given to the host in SetUp; files written elsewhere count as
    // outside.
    fs::path app_folder() const { return fs::path(data_home_) / "com.example.images"; }

    testing::TempFolder temp_;
    testing::ScopedEnvironment environment_;
    std::string data_home_;
    FakeHost host_;
    // Declared before the group, whose initialiser hands the decoder a reference to it. Members
    // are destroyed in reverse order, so it also outlives the decoder.
    std::vector<std::string> decoded_;
    std::unique_ptr<bridge::Service> group_ =
        make_image_group(std::make_unique<RecordingDecoder>(decoded_));
    std::shared_ptr<FakeWebview> webview_ = std::make_shared<FakeWebview>();
};

// Builds the text of an argument error: "new", "rgba" and a reason give "invalid args `rgba` for
// command `new`: " followed by the reason.
std::string invalid(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

// Covers refusals for a length that does not match, a zero side, an oversized side, bad elements
// and missing or mistyped arguments. The length needed is width × height × 4, so 2 × 1 needs 8
// bytes and seven are one short.
TEST_F(ImageGroupTest, NewRefusesBadPixelsAndSizes) {
    const json two_pixels = json::array({1, 2, 3, 4, 5, 6, 7, 8});
    // 100000 × 1 is far below the limit on total pixels, so it is the limit on a side that refuses
    // it. Element errors give the index counted from zero. 18446744073709551615 is the largest
    // unsigned 64-bit value and must be reported as itself; read as signed it would turn into -1.
    const std::pair<json, std::string> cases[] = {
        {{{"rgba", json::array({1, 2, 3, 4, 5, 6, 7})}, {"width", 2}, {"height", 1}},
         "an image of 2 × 1 pixels needs 8 bytes of RGBA, not 7"},
        {{{"rgba", two_pixels}, {"width", 1}, {"height", 1}},
         "an image of 1 × 1 pixels needs 4 bytes of RGBA, not 8"},
        {{{"rgba", json::array()}, {"width", 0}, {"height", 1}},
         "an image needs a width and a height of at least 1 pixel, not 0 × 1"},
        {{{"rgba", json::array()}, {"width", 3}, {"height", 0}},
         "an image needs a width and a height of at least 1 pixel, not 3 × 0"},
        // Refused for its size before its length is looked at.
        {{{"rgba", two_pixels}, {"width", 100000}, {"height", 1}},
         "an image of 100000 × 1 pixels is too large: at most 16384 pixels on a side and "
         "33554432 pixels in all are accepted"},
        {{{"rgba", json::array({1, 2, 256, 4})}, {"width", 1}, {"height", 1}},
         invalid("new", "rgba",
                 "invalid value: integer `256`, expected a byte (an integer from 0 to 255) at "
                 "index 2")},
        {{{"rgba", json::array({-1, 2, 3, 4})}, {"width", 1}, {"height", 1}},
         invalid("new", "rgba",
                 "invalid value: integer `-1`, expected a byte (an integer from 0 to 255) at "
                 "index 0")},
        {{{"rgba", json::array({1, "x", 3, 4})}, {"width", 1}, {"height", 1}},
         invalid("new", "rgba",
                 "invalid type: string \"x\", expected a byte (an integer from 0 to 255) at "
                 "index 1")},
        {{{"rgba", json::array({1, 2, 3, 4.5})}, {"width", 1}, {"height", 1}},
         invalid("new", "rgba",
                 "invalid type: floating point `4.5`, expected a byte (an integer from 0 to "
                 "255) at index 3")},
        {{{"rgba", json::array({1, 2, 3, 18446744073709551615U})}, {"width", 1}, {"height", 1}},
         invalid("new", "rgba",
                 "invalid value: integer `18446744073709551615`, expected a byte (an integer "
                 "from 0 to 255) at index 3")},
        {{{"rgba", "AQIDBA=="}, {"width", 1}, {"height", 1}},
         invalid("new", "rgba", "invalid type: string \"AQIDBA==\", expected an array of bytes")},
        {{{"rgba", two_pixels}, {"height", 1}},
         invalid("new", "width", "command new missing required key width")},
        {{{"rgba", two_pixels}, {"width", -2}, {"height", 1}},
         invalid("new", "width", "invalid value: integer `-2`, expected u32")},
    };
    for (const auto& [args, expected] : cases) {
        EXPECT_EQ(ask("new", args), command_error(expected)) << args.dump();
    }
    // A refused call must not leave a resource behind in the page's table.
    EXPECT_EQ(webview_->resources().size(), 0U);
}

// Six pixels make 24 bytes. The second has full green under zero alpha, and the third has colours
// far below its alpha; both must come back unchanged, so colours are neither multiplied by alpha
// nor cleared where the pixel is transparent.
TEST_F(ImageGroupTest, PixelsAndSizeComeBackAsMade) {
    const json rgba = json::array(
        {255, 0, 0, 128, 0, 255, 0, 0, 1, 2, 3, 255, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    const auto rid = ask("new", {{"rgba", rgba}, {"width", 3}, {"height", 2}});
    // The id is dereferenced from here on, so the test stops if there is none.
    ASSERT_TRUE(rid && rid->is_number_unsigned()) << ::testing::PrintToString(rid);

    EXPECT_EQ(ask("rgba", {{"rid", *rid}}), CommandResult(rgba));
    const auto size = ask("size", {{"rid", *rid}});
    ASSERT_TRUE(size);
    // Compared as text, which also pins the order of the keys: width before height.
    EXPECT_EQ(size->dump(), R"({"width":3,"height":2})");

    // Each web view has its own table: another page cannot reach this image.
    auto other = std::make_shared<FakeWebview>();
    const std::string unknown = "The resource id " + rid->dump() + " is invalid.";
    EXPECT_EQ(answer_of(*group_, "size", {{"rid", *rid}}, other), command_error(unknown));
}

// The limit is inclusive: 1024 × 1024 is exactly 1048576 pixels and is answered, as 4194304
// numbers. One more column makes 1049600 pixels and is refused, although the image itself is valid
// and stored.
TEST_F(ImageGroupTest, AnswersThePixelsOfImagesUpToTheAnswerLimit) {
    // Put straight into the table, as a decoded image would be.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1024, 1024}, {1025, 1024}};
    for (const auto& [width, height] : sizes) {
        auto image = Image::make(width, height,
                                 std::vector<std::uint8_t>(std::size_t{width} * height * 4, 7));
        ASSERT_TRUE(image);
        const auto rid = webview_->resources().add(std::make_shared<Image>(std::move(*image)));
        ASSERT_TRUE(rid);
        const auto answer = ask("rgba", {{"rid", *rid}});
        if (width == 1024) {
            // The streamed error() is evaluated only if the assertion fails, so it is not read
            // from an answer that holds a value.
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer->size(), 1024U * 1024 * 4);
        } else {
            EXPECT_EQ(answer, command_error("the pixels of an image of 1025 × 1024 are too many "
                                            "to answer as bytes: at most 1048576 pixels are"));
        }
    }
}

// Some other kind of resource in the same table.
class NotAnImage final : public bridge::Resource {};

// An id of another kind of resource gets the same text as an id that does not exist, so a page
// cannot tell the two apart. The number 4242 stands for an id this table has not given out.
TEST_F(ImageGroupTest, RefusesIdsThatAreNotImages) {
    const auto other = webview_->resources().add(std::make_shared<NotAnImage>());
    ASSERT_TRUE(other);
    for (const std::string command : {"rgba", "size"}) {
        const std::pair<json, std::string> cases[] = {
            {{{"rid", 4242}}, "The resource id 4242 is invalid."},
            {{{"rid", *other}}, "The resource id " + std::to_string(*other) + " is invalid."},
            {{{"rid", "4242"}},
             invalid(command, "rid", "invalid type: string \"4242\", expected u32")},
            {json::object(),
             invalid(command, "rid", "command " + command + " missing required key rid")},
        };
        for (const auto& [args, expected] : cases) {
            EXPECT_EQ(ask(command, args), command_error(expected)) << command << " " << args;
        }
    }
}

// The bytes must arrive unchanged and in a single decoder call, including the first one, which
// lies above the ASCII range. The decoder's own refusal reaches the page word for word.
TEST_F(ImageGroupTest, FromBytesHandsTheBytesToTheDecoder) {
    const auto rid = ask("from_bytes", {{"bytes", bytes_of("\x89PNG data")}});
    ASSERT_TRUE(rid) << rid.error();
    EXPECT_EQ(decoded_, std::vector<std::string>{"\x89PNG data"});
    EXPECT_EQ(ask("rgba", {{"rid", *rid}}), CommandResult(json::array({10, 20, 30, 40})));

    EXPECT_EQ(ask("from_bytes", {{"bytes", bytes_of("bad file")}}), command_error("damaged image"));
    EXPECT_EQ(ask("from_bytes", {{"bytes", json::array({1, 300})}}),
              command_error(invalid("from_bytes", "bytes",
                                    "invalid value: integer `300`, expected a byte (an integer "
                                    "from 0 to 255) at index 1")));
    // Three calls were made, but just the first one produced an image.
    EXPECT_EQ(webview_->resources().size(), 1U);
}

TEST_F(ImageGroupTest, FromPathReadsOnlyInsideTheAppDataFolder) {
    const fs::path folder = app_folder();
    write_text(folder / "icons" / "tray.png", "inside");
    write_text(temp_.path() / "outside.png", "outside");
    // A sibling whose name starts with the folder's name is still outside it.
    write_text(fs::path(data_home_) / "com.example.images-other" / "x.png", "sibling");
    fs::create_symlink(temp_.path() / "outside.png", folder / "link-out.png");
    fs::create_symlink(temp_.path(), folder / "dir-out");
    fs::create_symlink(folder / "icons" / "tray.png", folder / "link-in.png");
    fs::create_symlink(temp_.path() / "not-there.png", folder / "dangling.png");
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here.
    // The command has to refuse the pipe without waiting on it.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);

    const std::string folder_text = folder.string();
    // The refusal repeats the path as the page wrote it, not the place it resolved to.
    const auto outside = [&](const std::string& path) {
        return "the image path " + path + " is outside the app data folder " + folder_text +
               "; only files inside it are read";
    };
    // For a path that is read, the expected value is the file's content as the decoder must see
    // it; the command's answer itself is a new id. For a refused path it is the whole answer. The
    // explicit length 36 keeps the NUL and the text after it in the string: built from the bare
    // literal, it would end at "icons/tray.png", which is a valid path.
    const std::pair<std::string, CommandResult> cases[] = {
        {(folder / "icons" / "tray.png").string(), json("inside")},
        {"icons/tray.png", json("inside")},
        {"icons/../icons/./tray.png", json("inside")},
        {"link-in.png", json("inside")},
        {"../../outside.png", command_error(outside("../../outside.png"))},
        {(temp_.path() / "outside.png").string(),
         command_error(outside((temp_.path() / "outside.png").string()))},
        {"../com.example.images-other/x.png",
         command_error(outside("../com.example.images-other/x.png"))},
        {"link-out.png", command_error(outside("link-out.png"))},
        {"dir-out/outside.png", command_error(outside("dir-out/outside.png"))},
        // Outside and missing: the page learns nothing of files outside.
        {"../../missing.png", command_error(outside("../../missing.png"))},
        {"/etc/passwd", command_error(outside("/etc/passwd"))},
        {"missing.png",
         command_error(
             "cannot read the image file missing.png: No such file or directory (os error 2)")},
        {"dangling.png", command_error("cannot read the image file dangling.png: Too many "
                                       "levels of symbolic links (os error 40)")},
        {"icons", command_error("the image path icons is not a regular file")},
        {"pipe.png", command_error("the image path pipe.png is not a regular file")},
        {"", command_error("the image path is empty")},
        {std::string("icons/tray.png\0/../../../outside.png", 36),
         command_error("the image path holds a NUL character")},
    };
    for (const auto& [path, expected] : cases) {
        // Emptied for each case, so the record shows this path's bytes alone.
        decoded_.clear();
        const auto answer = ask("from_path", {{"path", path}});
        if (expected) {
            ASSERT_TRUE(answer) << path << ": " << answer.error();
            EXPECT_TRUE(answer->is_number_unsigned()) << path;
            EXPECT_EQ(decoded_, std::vector<std::string>{expected->get<std::string>()}) << path;
        } else {
            EXPECT_EQ(answer, expected) << path;
            // Refused paths must be stopped before any content is handed to the decoder.
            EXPECT_TRUE(decoded_.empty()) << path;
        }
    }
    EXPECT_EQ(ask("from_path", {{"path", 7}}),
              command_error(
                  invalid("from_path", "path", "invalid type: integer `7`, expected a string")));
}

// Containment is judged on real paths on both sides: a data folder reached through a link still
// holds its files, whichever way they are named.
TEST(ImageGroupLinkedDataFolder, FilesInsideAreReadByEitherName) {
    testing::TempFolder temp;
    // The real folder is disk/data, and the data home is set to a link that leads there. Comparing
    // the paths as plain text would put one of the two absolute names outside.
    const fs::path real_home = temp.path() / "disk" / "data";
    write_text(real_home / "com.example.images" / "icon.png", "inside");
    fs::create_symlink(real_home, temp.path() / "data-link");
    testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (temp.path() / "data-link").c_str());
    FakeHost host;
    host.config_.identity.identifier = "com.example.images";
    // Declared before the group, which holds the decoder that writes to it.
    std::vector<std::string> decoded;
    const auto group = make_image_group(std::make_unique<RecordingDecoder>(decoded));
    ASSERT_TRUE(group->setup(nullptr, host));
    const auto webview = std::make_shared<FakeWebview>();

    // The same file under three names: relative to the app data folder, by its real path, and
    // through the link.
    for (const fs::path& path : {fs::path("icon.png"), real_home / "com.example.images/icon.png",
                                 temp.path() / "data-link/com.example.images/icon.png"}) {
        const auto answer = answer_of(*group, "from_path", {{"path", path.string()}}, webview);
        EXPECT_TRUE(answer) << path << ": " << answer.error();
    }
    // Three equal entries show that each name led to the file's content and not merely to some
    // answer.
    EXPECT_EQ(decoded, std::vector<std::string>(3, "inside"));
}

// One byte over the limit, the smallest size to be refused. The empty file is written first
// because resize_file needs one that exists.
TEST_F(ImageGroupTest, FromPathRefusesAFileTooLargeForAnyImage) {
    const fs::path huge = app_folder() / "huge.bmp";
    write_text(huge, "");
    // Sparse: the size is claimed without the disk space.
    fs::resize_file(huge, max_image_file_bytes + 1);
    EXPECT_EQ(ask("from_path", {{"path", "huge.bmp"}}),
              command_error("the image file huge.bmp has " +
                            std::to_string(max_image_file_bytes + 1) + " bytes; at most " +
                            std::to_string(max_image_file_bytes) + " are read"));
    // The size is refused before the content gets to the decoder.
    EXPECT_TRUE(decoded_.empty());
}

// The file is inside the folder and can be read; its content starts with "bad", which makes the
// decoder refuse it. Its text is passed on as it is, without the path that the errors about
// reading a file carry.
TEST_F(ImageGroupTest, FromPathPassesTheDecodersRefusal) {
    write_text(app_folder() / "broken.png", "bad data");
    EXPECT_EQ(ask("from_path", {{"path", "broken.png"}}), command_error("damaged image"));
}

} // namespace
} // namespace zorvia::shell::groups
