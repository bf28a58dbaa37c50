#pragma once

// The launcher's fixture: the real program on its first or a later start, school sites that
// answer, the settings file, and the setup card's controls as a user reaches them.
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/functional_test.hpp"

namespace zorvia::functional {

inline const std::string platform = platform_domain;

class Launcher : public FunctionalTest {
protected:
    using json = nlohmann::json;

    void SetUp() override {
        FunctionalTest::SetUp();
        settings_ = home_ / ".local/share/com.quarnelis.zorvia/settings.json";
        // Every school site answers with a small page of its own.
        server_->add_handler([this](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.path() != "/" || !request.host.ends_with(platform)) {
                return std::nullopt;
            }
            if (hold_school_sites_) {
                std::this_thread::sleep_for(8s); // a site that does not load while the test looks
            }
            return HttpResponse{200, "text/html; charset=utf-8", school_page_, {}};
        });
    }

    void write_settings(const std::string& text) {
        std::filesystem::create_directories(settings_.parent_path());
        std::ofstream(settings_, std::ios::binary) << text;
    }

    std::optional<json> read_settings() const {
        std::ifstream file(settings_, std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        std::stringstream text;
        text << file.rdbuf();
        auto parsed = json::parse(text.str(), nullptr, false);
        return parsed.is_discarded() ? std::nullopt : std::optional<json>(parsed);
    }

    bool wait_for_settings(const json& expected, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (read_settings() == expected) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Where the setup card's controls are in the 1280 x 800 window at the screen's corner.
    static constexpr int input_x = 564;
    static constexpr int input_y = 360;
    static constexpr int connect_x = 470; // left of the label, on the button itself
    static constexpr int connect_y = 439;
    static constexpr int platform_x = 639;
    static constexpr int platform_y = 576;

    // The setup screen is up once its connect button shows in the primary colour.
    bool wait_for_setup_screen() {
        const bool shown = display_->wait_for_pixel(connect_x, connect_y, {59, 130, 246}, 30s);
        if (!shown) {
            const auto seen = display_->pixel(connect_x, connect_y);
            screenshot("no-setup-screen");
            ADD_FAILURE() << "the connect button's place shows " << seen.red << "," << seen.green
                          << "," << seen.blue;
        }
        std::this_thread::sleep_for(700ms); // the card's slide-up animation ends
        return shown;
    }

    // Replaces the input's text, key by key. The input is focused by a click, or already has the
    // focus (the setup screen gives it, and so does a refusal).
    void type_school_key(const std::string& key, bool click_input = true) {
        if (click_input) {
            display_->click(input_x, input_y);
        }
        std::vector<std::string> keys{"ctrl+a", "BackSpace"};
        const auto typed = keys_for(key);
        keys.insert(keys.end(), typed.begin(), typed.end());
        // Selecting it all at the end shows when the page has taken every key: a busy web
        // process takes keys long after they were sent, and a click would overtake them.
        keys.emplace_back("ctrl+a");
        press_keys(keys);
        if (!wait_for_selected_input()) {
            screenshot("keys-not-taken");
            ADD_FAILURE() << "the school key input never showed \"" << key << "\" selected";
        }
    }

    // The input's text shows selected, the same twice in a row: a selection from before the
    // typing is gone once its backspace is taken.
    bool wait_for_selected_input() {
        constexpr VirtualDisplay::Color selection{194, 218, 247};
        std::optional<VirtualDisplay::Area> last;
        return poll_until(
            [&] {
                const auto now = display_->find_color({470, 352, 130, 20}, selection, 16);
                const bool steady = now && last && now->x == last->x && now->width == last->width;
                last = now;
                return steady;
            },
            30s, 300ms);
    }

    // Named keys, one after another, with time for the page to take each.
    void press_keys(const std::vector<std::string>& names) {
        std::vector<std::string> keys{"key", "--delay", "40"};
        keys.insert(keys.end(), names.begin(), names.end());
        display_->xdotool(keys);
        // The web view takes keys asynchronously; let the last ones land before the next step.
        std::this_thread::sleep_for(1s);
    }

    // Text as keysyms, typed key by key: xdotool's own "type" drops keys under load.
    static std::vector<std::string> keys_for(const std::string& text) {
        std::vector<std::string> keys;
        for (const char c : text) {
            switch (c) {
            case ' ':
                keys.emplace_back("space");
                break;
            case '-':
                keys.emplace_back("minus");
                break;
            case '.':
                keys.emplace_back("period");
                break;
            case '/':
                keys.emplace_back("slash");
                break;
            case '@':
                keys.emplace_back("at");
                break;
            case ':':
                keys.emplace_back("colon");
                break;
            default:
                keys.emplace_back(std::isupper(static_cast<unsigned char>(c))
                                      ? "shift+" + std::string(1, c)
                                      : std::string(1, c));
            }
        }
        return keys;
    }

    // The refusal of a key shows in red inside the card, under the input row.
    bool refusal_shown() {
        for (int y = 300; y < 480; y += 2) {
            for (int x = 460; x < 820; x += 2) {
                const auto color = display_->pixel(x, y);
                if (color.red - color.green > 90 && color.red - color.blue > 90) {
                    return true;
                }
            }
        }
        return false;
    }

    // Screens that animate in need a moment before a screenshot shows them whole.
    void settle() { std::this_thread::sleep_for(1500ms); }

    std::filesystem::path settings_;
    std::string school_page_ = "<!doctype html><title>School</title><p>school site</p>";
    bool hold_school_sites_ = false;
};

} // namespace zorvia::functional
