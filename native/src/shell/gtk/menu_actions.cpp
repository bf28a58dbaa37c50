/*
 * Carries out predefined menu items and shows the About dialog. An action is first looked up as an
 * editing command, which goes to the web view; the others act on the window, or on its application
 * for Quit. Nothing happens when the window is already closed or the action has no case here.
 */
#include "shell/gtk/menu_actions.hpp"

#include <vector>

#include "shell/gtk/menu_texture.hpp"

namespace zorvia::shell::gtk {
namespace {

using groups::PredefinedKind;

// Null means that the action is not an editing one, which sends run_predefined_action on to its
// window cases.
const char* editing_command(PredefinedKind action) {
    switch (action) {
    case PredefinedKind::Copy:
        return WEBKIT_EDITING_COMMAND_COPY;
    case PredefinedKind::Cut:
        return WEBKIT_EDITING_COMMAND_CUT;
    case PredefinedKind::Paste:
        return WEBKIT_EDITING_COMMAND_PASTE;
    case PredefinedKind::SelectAll:
        return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case PredefinedKind::Undo:
        return WEBKIT_EDITING_COMMAND_UNDO;
    case PredefinedKind::Redo:
        return WEBKIT_EDITING_COMMAND_REDO;
    default:
        return nullptr;
    }
}

} // namespace

void run_predefined_action(PredefinedKind action, MainWindow& window) {
    GtkWindow* gtk_window = window.window();
    if (gtk_window == nullptr) {
        return;
    }
    if (const char* command = editing_command(action)) {
        if (window.webview() != nullptr) {
            webkit_web_view_execute_editing_command(window.webview(), command);
        }
        return;
    }
    switch (action) {
    case PredefinedKind::Minimize:
        gtk_window_minimize(gtk_window);
        break;
    case PredefinedKind::Maximize:
        // The item is a toggle: picked on a maximized window, it restores the earlier size.
        // Fullscreen works the same way.
        if (gtk_window_is_maximized(gtk_window)) {
            gtk_window_unmaximize(gtk_window);
        } else {
            gtk_window_maximize(gtk_window);
        }
        break;
    case PredefinedKind::Fullscreen:
        if (gtk_window_is_fullscreen(gtk_window)) {
            gtk_window_unfullscreen(gtk_window);
        } else {
            gtk_window_fullscreen(gtk_window);
        }
        break;
    case PredefinedKind::CloseWindow:
        // This only requests the close, as the title bar button does, so a close-request handler
        // can still keep the window open.
        gtk_window_close(gtk_window);
        break;
    case PredefinedKind::Quit:
        // The shell's own quit action closes every window the way closing the last one does.
        if (GtkApplication* application = gtk_window_get_application(gtk_window)) {
            // The application is itself the action group, so the name goes without the "app."
            // prefix that the shortcut uses.
            g_action_group_activate_action(G_ACTION_GROUP(application), "quit", nullptr);
        }
        break;
    default:
        break;
    }
}

void show_about_dialog(const groups::AboutMetadata& about, GtkWindow* parent) {
    GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
    // Absent values are skipped and leave GTK's default in place. The version has a fallback: with
    // no version and a short_version of "2.1", the dialog shows "2.1".
    const auto set = [&](const std::optional<std::string>& value,
                         void (*setter)(GtkAboutDialog*, const char*)) {
        if (value) {
            setter(dialog, value->c_str());
        }
    };
    set(about.name, gtk_about_dialog_set_program_name);
    set(about.version ? about.version : about.short_version, gtk_about_dialog_set_version);
    set(about.comments, gtk_about_dialog_set_comments);
    set(about.copyright, gtk_about_dialog_set_copyright);
    set(about.license, gtk_about_dialog_set_license);
    set(about.website, gtk_about_dialog_set_website);
    set(about.website_label, gtk_about_dialog_set_website_label);
    if (about.credits) {
        const char* credits[] = {about.credits->c_str(), nullptr};
        gtk_about_dialog_add_credit_section(dialog, "Credits", credits);
    }
    if (!about.authors.empty()) {
        std::vector<const char*> authors;
        for (const auto& author : about.authors) {
            authors.push_back(author.c_str());
        }
        // GTK reads the array up to a null entry and copies the strings, so the pointers have to
        // last only for the call.
        authors.push_back(nullptr);
        gtk_about_dialog_set_authors(dialog, authors.data());
    }
    if (about.icon) {
        // An icon that yields no texture is passed over, and the dialog still opens.
        if (auto logo = texture_from_image(*about.icon)) {
            gtk_about_dialog_set_logo(dialog, GDK_PAINTABLE(logo.get()));
        }
    }
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    }
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace zorvia::shell::gtk
