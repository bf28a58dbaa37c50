// Feeds arbitrary serialised values, as another process on the session bus could send them as the
// settings portal's answer or change signal, into the reader of the desktop's colour scheme. The
// first byte picks the value's type; the rest is the value in GVariant's serialised form.
#include <array>
#include <cstddef>
#include <cstdint>

#include <glib.h>

#include "shell/gtk/appearance/color_scheme.hpp"

namespace {

// The seeds in corpus/portal_color_scheme/ start with an index into this table.
constexpr std::array<const char*, 4> types{"(v)", "v", "u", "(ssv)"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const char* type = types[data[0] % types.size()];
    GBytes* bytes = g_bytes_new(data + 1, size - 1);
    GVariant* value =
        g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), bytes, FALSE));
    (void)zorvia::shell::gtk::appearance::portal_color_scheme(value);
    g_variant_unref(value);
    g_bytes_unref(bytes);
    return 0;
}
