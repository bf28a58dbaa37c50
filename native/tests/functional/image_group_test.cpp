// The image group in the real window: a page makes images, reads them back and closes them.
#include "harness/functional_test.hpp"
#include "support/test_support.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

class ImageGroupInWindow : public FunctionalTest {};

TEST_F(ImageGroupInWindow, PagesHoldImagesAndReadThemBack) {
    const auto data_folder = home_ / ".local/share/com.quarnelis.zorvia";
    // Read from the right folder, then refused for what it holds.
    zorvia::testing::write_text(data_folder / "icons" / "words.png", "these are words");
    zorvia::testing::write_text(home_ / ".local/share/outside.png", "outside");
    serve_scenario(json({{"name", "images"}, {"checks", {"images"}}}).dump(), "zorvia://");
    auto zorvia = start(ZORVIA_TESTPAGES_EXE);

    const json seen = report("images");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    const json& images = seen["images"];
    const auto pass = [](json value) { return json{{"ok", true}, {"value", std::move(value)}}; };
    const auto fail = [](const std::string& text) { return json{{"ok", false}, {"error", text}}; };

    EXPECT_EQ(images["ridType"], "number");
    EXPECT_EQ(images["made"]["size"], pass({{"width", 2}, {"height", 1}}));
    EXPECT_EQ(images["made"]["rgba"], pass({255, 0, 0, 128, 0, 0, 255, 1}));
    // The page's canvas, as PNG, decoded: six opaque pixels of the one colour.
    EXPECT_EQ(images["drawn"]["size"], pass({{"width", 3}, {"height", 2}}));
    json drawn = json::array();
    for (int pixel = 0; pixel < 6; ++pixel) {
        drawn.insert(drawn.end(), {10, 200, 30, 255});
    }
    EXPECT_EQ(images["drawn"]["rgba"], pass(drawn));
    EXPECT_EQ(images["wordsFile"],
              fail("the image format is not supported: PNG, JPEG, GIF and ICO images are "
                   "accepted"));
    EXPECT_EQ(images["outside"],
              fail("the image path ../outside.png is outside the app data folder " +
                   data_folder.string() + "; only files inside it are read"));
    EXPECT_EQ(images["closed"], pass(nullptr));
    EXPECT_EQ(images["afterClose"]["ok"], false);
    EXPECT_TRUE(images["afterClose"]["error"].get<std::string>().ends_with(" is invalid."))
        << images["afterClose"];
}

} // namespace
} // namespace zorvia::functional
