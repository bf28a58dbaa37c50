#pragma once

#include <string>

#include "shell/groups/accelerator.hpp"

namespace zorvia::shell::gtk {

// The accelerator in GTK's spelling, e.g. "<Control><Shift>n"; empty when GTK knows no such key.
std::string gtk_accelerator_text(const groups::Accelerator& accelerator);

} // namespace zorvia::shell::gtk
