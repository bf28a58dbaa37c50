// Takes a screenshot of a KWin session through KWin's own D-Bus service, org.kde.KWin.ScreenShot2
// on the session bus: "kwin_screenshot FILE" captures the whole workspace, "kwin_screenshot FILE X
// Y WIDTH HEIGHT" an area of it in logical coordinates. FILE ending in ".ppm" gets a binary PPM,
// anything else a PNG. KWin writes the raw pixels to a pipe whose end the call carries, and answers
// with their layout; it serves only callers it trusts (a desktop file listing this program under
// X-KDE-DBUS-Restricted-Interfaces, matched on its path).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "kwin screenshot: %s\n", what.c_str());
    return 1;
}

// Reads the pipe to its end; stops after `seconds` without data, as a capture that never came.
bool read_all(int fd, std::string& data, int seconds) {
    char buffer[65536];
    while (true) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, seconds * 1000);
        if (ready <= 0) {
            return false;
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

guint32 lookup_uint(GVariant* results, const char* key) {
    guint32 value = 0;
    g_variant_lookup(results, key, "u", &value);
    return value;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 6) {
        return fail("usage: kwin_screenshot FILE [X Y WIDTH HEIGHT]");
    }
    const std::string file = argv[1];
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        return fail(std::string("no session bus: ") + error->message);
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return fail("no pipe");
    }
    GUnixFDList* fd_list = g_unix_fd_list_new();
    const int handle = g_unix_fd_list_append(fd_list, fds[1], &error);
    close(fds[1]);
    if (handle < 0) {
        return fail(std::string("cannot pass the pipe: ") + error->message);
    }

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(FALSE));
    GVariant* parameters = nullptr;
    const char* method = nullptr;
    if (argc == 6) {
        method = "CaptureArea";
        parameters = g_variant_new("(iiuua{sv}h)", std::atoi(argv[2]), std::atoi(argv[3]),
                                   static_cast<guint32>(std::atoi(argv[4])),
                                   static_cast<guint32>(std::atoi(argv[5])), &options, handle);
    } else {
        method = "CaptureWorkspace";
        parameters = g_variant_new("(a{sv}h)", &options, handle);
    }

    // KWin may write before or after it answers, more than a pipe holds: read meanwhile.
    std::string data;
    bool complete = false;
    std::thread reader([&] { complete = read_all(fds[0], data, 10); });
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", method,
        parameters, G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000, fd_list, nullptr,
        nullptr, &error);
    g_object_unref(fd_list);
    if (reply == nullptr) {
        // No writer is left, so the reader ends.
        reader.join();
        return fail(std::string(method) + " failed: " + error->message);
    }
    reader.join();
    close(fds[0]);
    GVariant* results = g_variant_get_child_value(reply, 0);
    const guint32 width = lookup_uint(results, "width");
    const guint32 height = lookup_uint(results, "height");
    const guint32 stride = lookup_uint(results, "stride");
    const guint32 format = lookup_uint(results, "format");
    if (!complete || width == 0 || height == 0 ||
        data.size() < static_cast<std::size_t>(stride) * height) {
        return fail("the capture came incomplete: " + std::to_string(data.size()) + " bytes for " +
                    std::to_string(width) + " x " + std::to_string(height));
    }

    // QImage's formats: 4 to 6 are 32-bit 0xAARRGGBB words (BGRA bytes on this machine), 16 to
    // 18 are RGBA bytes.
    int red = 0;
    int green = 1;
    int blue = 2;
    if (format >= 4 && format <= 6) {
        red = 2;
        blue = 0;
    } else if (format < 16 || format > 18) {
        return fail("unknown image format " + std::to_string(format));
    }
    std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
    for (guint32 y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(data.data()) +
                          static_cast<std::size_t>(y) * stride;
        for (guint32 x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
            rgb[at] = static_cast<char>(row[x * 4 + red]);
            rgb[at + 1] = static_cast<char>(row[x * 4 + green]);
            rgb[at + 2] = static_cast<char>(row[x * 4 + blue]);
        }
    }

    if (file.ends_with(".ppm")) {
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr) {
            return fail("cannot write " + file);
        }
        std::fprintf(out, "P6\n%u %u\n255\n", width, height);
        std::fwrite(rgb.data(), 1, rgb.size(), out);
        return std::fclose(out) == 0 ? 0 : fail("cannot write " + file);
    }
    GdkPixbuf* image =
        gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(rgb.data()), GDK_COLORSPACE_RGB,
                                 FALSE, 8, static_cast<int>(width), static_cast<int>(height),
                                 static_cast<int>(width) * 3, nullptr, nullptr);
    if (!gdk_pixbuf_save(image, file.c_str(), "png", &error, nullptr)) {
        return fail("cannot write " + file + ": " + error->message);
    }
    return 0;
}
