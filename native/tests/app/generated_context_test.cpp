/*
 * Checks the data the program starts with: the generated context, including its default icon, and
 * the list of scripts composed for a page. The script test feeds in recognisable values and then
 * looks for them by position, so it fixes the order of the scripts as well as their contents.
 */
#include <gtest/gtest.h>

#include "app/generated_context.hpp"
#include "app/page_scripts.hpp"

namespace zorvia::app {
namespace {

TEST(GeneratedContext, BuildsOnItsOwnThreadWithTheDefaultIcon) {
    auto context = build_generated_context_on_thread();
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->config.windows.size(), 1U);
    EXPECT_EQ(context->package.version.to_string(), context->config.identity.version);
    // 32 by 32 pixels at four bytes each make 4096 bytes. The check is fatal because the loop
    // below relies on whole pixels.
    ASSERT_EQ(context->default_icon_rgba.size(), 32U * 32U * 4U);
    // The icon is drawn, not blank: some pixels are opaque and not all are alike.
    bool opaque = false;
    bool varied = false;
    for (std::size_t i = 0; i < context->default_icon_rgba.size(); i += 4) {
        // Byte 3 of a pixel is its alpha. Without the cast, a signed char would hold -1 and never
        // equal 255.
        opaque |= static_cast<unsigned char>(context->default_icon_rgba[i + 3]) == 255;
        varied |=
            context->default_icon_rgba.substr(i, 4) != context->default_icon_rgba.substr(0, 4);
    }
    EXPECT_TRUE(opaque && varied);
}

TEST(PageScripts, OrderWorldsAndSubstitutions) {
    PageScriptInputs inputs{
        .bridge_key = "KEY123",
        .window_label = "main",
        .webview_label = "main\"x",
        .os_name = "linux",
        .service_scripts = {{.source = "/*opener*/", .top_frame_only = true},
                            {.source = "/*all frames*/", .top_frame_only = false}},
        .page_api_scripts = {"/*store api*/"},
    };
    const auto scripts = compose_page_scripts(inputs);
    // Five fixed scripts, two service scripts and one page API script. The positions used below
    // depend on this, and the fatal check keeps the indexing in range.
    ASSERT_EQ(scripts.size(), 8U);
    EXPECT_NE(scripts[0].source.find("isZorviaDesktop"), std::string::npos);
    // Only the bridge world's script holds the key, and it runs in the isolated world.
    EXPECT_EQ(scripts[1].world, bridge_world);
    EXPECT_NE(scripts[1].source.find("\"KEY123\""), std::string::npos);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        if (i != 1) {
            EXPECT_EQ(scripts[i].source.find("KEY123"), std::string::npos) << i;
            EXPECT_TRUE(scripts[i].world.empty()) << i;
        }
    }
    // Labels are inserted as JSON strings, so a quote cannot break out of the literal.
    EXPECT_NE(scripts[2].source.find("\"main\\\"x\""), std::string::npos);
    EXPECT_NE(scripts[3].source.find("\"linux\""), std::string::npos);
    EXPECT_EQ(scripts[4].source, "/*opener*/");
    // The frame setting of a service script must survive composition.
    EXPECT_FALSE(scripts[5].top_frame_only);
    EXPECT_NE(scripts[6].source.find("window, 'zorvia'"), std::string::npos);
    EXPECT_EQ(scripts[7].source, "/*store api*/");
    // A placeholder left in any script would mean a substitution was missed.
    for (const auto& script : scripts) {
        for (const char* placeholder : {"__ZORVIA_BRIDGE_KEY__", "__ZORVIA_WINDOW_LABEL__",
                                        "__ZORVIA_WEBVIEW_LABEL__", "__ZORVIA_OS_NAME__"}) {
            EXPECT_EQ(script.source.find(placeholder), std::string::npos) << placeholder;
        }
    }
}

} // namespace
} // namespace zorvia::app
