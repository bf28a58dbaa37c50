#pragma once

// What the window queries answer on any Wayland desktop, whichever compositor runs it.
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zorvia::functional {

// Wayland never tells a client where its window is, nor that it was minimized: those queries
// refuse with their texts. Sizes are in the pixels the window draws, `drawn_scale` times the
// page's CSS pixels, and the scale queries answer that scale.
inline void expect_wayland_window_queries(const nlohmann::json& q, double drawn_scale) {
    using nlohmann::json;
    for (const char* refused : {"outer_position", "inner_position"}) {
        EXPECT_EQ(q[refused],
                  json({{"ok", false},
                        {"error", "the window position is not available on this display"}}))
            << refused;
    }
    EXPECT_EQ(
        q["is_minimized"],
        json({{"ok", false}, {"error", "the minimized state is not available on this display"}}));
    EXPECT_EQ(q["cursor_position"]["ok"], false);
    EXPECT_EQ(q["scale_factor"], json({{"ok", true}, {"value", drawn_scale}}));
    EXPECT_EQ(q["devicePixelRatio"], drawn_scale);
    const json& viewport = q["viewport"];
    EXPECT_EQ(q["webview_size"]["value"],
              json({{"width", std::lround(viewport["width"].get<double>() * drawn_scale)},
                    {"height", std::lround(viewport["height"].get<double>() * drawn_scale)}}));
    EXPECT_EQ(q["inner_size"]["value"], q["webview_size"]["value"]);
}

} // namespace zorvia::functional
