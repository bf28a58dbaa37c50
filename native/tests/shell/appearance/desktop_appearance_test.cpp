// The desktop's light or dark preference as the program reads it: from what a settings portal
// sends, from GNOME's own setting when no portal has it, and every change while it runs.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "fake_settings_portal.hpp"
#include "private_bus.hpp"
#include "shell/gtk/appearance/color_scheme.hpp"
#include "shell/gtk/appearance/desktop_appearance.hpp"

namespace zorvia::shell::gtk::appearance {
namespace {

using appearance_testing::FakeSettingsPortal;
using tray_testing::iterate_until;
using tray_testing::PrivateBus;

// Up to two variant boxes are opened around the number, with or without the one-member tuple of a
// method reply. With u(2), the second row is a tuple holding a box holding a box holding 2, which
// is Light; one box more is refused. The type must be exactly an unsigned 32-bit number, and 3 is
// not mapped to NoPreference but gives no answer at all.
TEST(PortalColorScheme, ReadsEveryShapeAPortalSendsAndNothingElse) {
    const auto u = [](guint32 value) { return g_variant_new_uint32(value); };
    const struct {
        const char* name;
        GVariant* value;
        std::optional<ColorScheme> expected;
    } cases[] = {
        {"ReadOne reply", g_variant_new("(v)", u(1)), ColorScheme::Dark},
        {"Read reply, boxed twice", g_variant_new("(v)", g_variant_new_variant(u(2))),
         ColorScheme::Light},
        {"SettingChanged value", g_variant_new_variant(u(0)), ColorScheme::NoPreference},
        {"bare number", u(1), ColorScheme::Dark},
        {"unknown number", g_variant_new("(v)", u(3)), std::nullopt},
        {"a string", g_variant_new("(v)", g_variant_new_string("prefer-dark")), std::nullopt},
        {"a signed number", g_variant_new("(v)", g_variant_new_int32(1)), std::nullopt},
        {"boxed three times",
         g_variant_new("(v)", g_variant_new_variant(g_variant_new_variant(u(1)))), std::nullopt},
        {"two members", g_variant_new("(uu)", 1U, 1U), std::nullopt},
        {"nothing", nullptr, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.value != nullptr) {
            // The values were made with floating references. Sinking turns that into a reference
            // this loop owns, so the unref below releases it; the null row has to skip both calls.
            g_variant_ref_sink(test.value);
        }
        EXPECT_EQ(portal_color_scheme(test.value), test.expected);
        if (test.value != nullptr) {
            g_variant_unref(test.value);
        }
    }
    EXPECT_EQ(gnome_color_scheme("prefer-dark"), ColorScheme::Dark);
    EXPECT_EQ(gnome_color_scheme("prefer-light"), ColorScheme::Light);
    EXPECT_EQ(gnome_color_scheme("default"), ColorScheme::NoPreference);
    // Just the setting's own words are known, so a near miss gives no answer instead of a guess.
    EXPECT_EQ(gnome_color_scheme("dark"), std::nullopt);
}

class DesktopAppearanceTest : public ::testing::Test {
protected:
    // GSettings picks its backend once, when the default one is first needed, so the variable has
    // to be set before a test in this suite creates a settings object.
    static void SetUpTestSuite() {
        // GNOME's setting in memory, so no test reads or writes the machine's.
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    // The in-memory backend lasts as long as the process. Without the reset, "prefer-dark" from
    // one test would still be set when the next one falls back to GNOME.
    void TearDown() override {
        GSettings* settings = g_settings_new("org.gnome.desktop.interface");
        g_settings_reset(settings, "color-scheme");
        g_object_unref(settings);
    }

    std::vector<ColorScheme> heard_;
    // The callback holds a bare pointer to the fixture. That works because each DesktopAppearance
    // is a local of a test body and is gone before the fixture is.
    DesktopAppearance::Listener listener() {
        return [this](ColorScheme scheme) { heard_.push_back(scheme); };
    }
};

TEST_F(DesktopAppearanceTest, FollowsThePortalOfEitherVersionAndItsChanges) {
    // The version 1 portal answers ReadOne with UnknownMethod, so that round passes only if the
    // value is then fetched with Read. The two rounds share one fixture, hence the clearing of
    // heard_.
    for (const std::uint32_t version : {1U, 2U}) {
        SCOPED_TRACE(version);
        heard_.clear();
        PrivateBus bus;
        FakeSettingsPortal portal(bus, version, 1U);
        const auto connection = bus.connect();
        DesktopAppearance appearance(listener(), connection.get());
        ASSERT_TRUE(iterate_until([&] { return !heard_.empty(); }));
        EXPECT_EQ(heard_, std::vector<ColorScheme>{ColorScheme::Dark});

        portal.set_color_scheme(2);
        ASSERT_TRUE(iterate_until([&] { return heard_.size() == 2; }));
        EXPECT_EQ(heard_.back(), ColorScheme::Light);
        // The same value again is no change.
        portal.set_color_scheme(2);
        // If the repeated 2 were reported, the third entry would be Light, not NoPreference.
        // Signals from one sender arrive in order, so this later change proves the earlier one was
        // dropped without waiting for a timeout.
        portal.set_color_scheme(0);
        ASSERT_TRUE(iterate_until([&] { return heard_.size() == 3; }));
        EXPECT_EQ(heard_.back(), ColorScheme::NoPreference);
    }
}

TEST_F(DesktopAppearanceTest, FallsBackToGnomeWhenThePortalHasNoSuchSettingAndFollowsIt) {
    GSettings* gnome = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(gnome, "color-scheme", "prefer-dark");
    PrivateBus bus;
    // Without a colour scheme the portal is there and answers, but with NotFound, which is a
    // different route to the fallback than having no portal.
    FakeSettingsPortal portal(bus, 2, std::nullopt);
    const auto connection = bus.connect();
    DesktopAppearance appearance(listener(), connection.get());
    ASSERT_TRUE(iterate_until([&] { return !heard_.empty(); }));
    EXPECT_EQ(heard_, std::vector<ColorScheme>{ColorScheme::Dark});
    // NotFound settles the matter: the portal counted one read, so Read was not tried after
    // ReadOne had failed this way.
    EXPECT_EQ(portal.reads(), 1);

    g_settings_set_string(gnome, "color-scheme", "default");
    ASSERT_TRUE(iterate_until([&] { return heard_.size() == 2; }));
    EXPECT_EQ(heard_.back(), ColorScheme::NoPreference);
    g_object_unref(gnome);
}

// Nobody owns the portal's name on this private bus, so the request itself fails and the GNOME
// setting has to supply the first value.
TEST_F(DesktopAppearanceTest, FallsBackToGnomeWhenNoPortalRuns) {
    GSettings* gnome = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(gnome, "color-scheme", "prefer-light");
    PrivateBus bus;
    const auto connection = bus.connect();
    DesktopAppearance appearance(listener(), connection.get());
    ASSERT_TRUE(iterate_until([&] { return !heard_.empty(); }));
    EXPECT_EQ(heard_, std::vector<ColorScheme>{ColorScheme::Light});
    g_object_unref(gnome);
}

TEST_F(DesktopAppearanceTest, GoneBeforeThePortalAnswersHearsNothing) {
    PrivateBus bus;
    FakeSettingsPortal portal(bus, 2, 1U);
    const auto connection = bus.connect();
    { DesktopAppearance appearance(listener(), connection.get()); }
    // Whatever arrives after the object is gone must not call into it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // Keeps the main context turning so that a late reply would really be delivered; without this
    // the test would pass with the reply still waiting. The FALSE below keeps an iteration from
    // blocking, so the loop can end at its deadline.
    while (std::chrono::steady_clock::now() < until) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_TRUE(heard_.empty());
}

} // namespace
} // namespace zorvia::shell::gtk::appearance
