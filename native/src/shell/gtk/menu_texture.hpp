#pragma once

#include <gtk/gtk.h>

#include "shell/groups/image.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zorvia::shell::gtk {

// A texture showing the image's straight RGBA as it is; null for sizes GDK cannot hold.
GObjectPtr<GdkTexture> texture_from_image(const groups::Image& image);

} // namespace zorvia::shell::gtk
