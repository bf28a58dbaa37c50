#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/gtk/main_window.hpp"

namespace zorvia::shell::gtk {

// The open windows by label. Main thread only.
struct WindowRegistry {
    std::vector<std::unique_ptr<MainWindow>> windows;
    // Sends a page event to every page; set once the window group is set up.
    std::function<void(std::string_view, const nlohmann::ordered_json&)> emit_event;

    // The window with `label` while it is still open, else null.
    MainWindow* find(std::string_view label) const {
        for (const auto& window : windows) {
            if (window->label() == label && window->window() != nullptr) {
                return window.get();
            }
        }
        return nullptr;
    }
};

} // namespace zorvia::shell::gtk
