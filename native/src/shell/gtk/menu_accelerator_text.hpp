#pragma once

#include <string>

#include "shell/groups/accelerator.hpp"

namespace zorvia::shell::gtk {

// A key of an accelerator by its GDK name, e.g. "Page_Up" or "n"; empty when GDK knows none.
std::string gtk_key_name(const std::string& key);

// The accelerator in GTK's spelling, e.g. "<Control><Shift>n"; empty when GTK knows no such key.
std::string gtk_accelerator_text(const groups::Accelerator& accelerator);

} // namespace zorvia::shell::gtk
