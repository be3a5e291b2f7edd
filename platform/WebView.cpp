#include "WebView.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/GtkRuntime.h"
#include "platform/PathResolver.h"
#include "platform/TextEncoding.h"

namespace {

// The views made: each stays until the process ends.
std::vector<WebView*>& Views() {
    static std::vector<WebView*>* views = new std::vector<WebView*>();
    return *views;
}

bool StartsWithScheme(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::string NavigationUri(const std::string& text, const std::string& folder) {
    if (StartsWithScheme(text)) return Cp1252ToUtf8(text);
    if (!text.empty()) {
        const bool absolute = text[0] == '/' || text[0] == '\\';
        std::string path = PathResolver::Shared().Resolve(absolute ? text : folder + text);
        if (IsRegularFile(path)) {
            if (path[0] != '/') {
                if (char* here = g_get_current_dir()) {
                    path = std::string(here) + "/" + path;
                    g_free(here);
                }
            }
            if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
                std::string result = uri;
                g_free(uri);
                return result;
            }
        }
    }
    return "http://" + Cp1252ToUtf8(text);
}

WebView* WebView::Create(unsigned long parent, int x, int y, int width, int height) {
    if (!parent || !GtkRuntimeReady()) return nullptr;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;

    WebView* self = new WebView();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // Drawn in software: the engine's display may offer no GPU path.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnProcessEnded), self);
    gtk_widget_realize(window);

    self->m_window = window;
    self->m_view = view;
    self->m_xwindow = GDK_WINDOW_XID(gtk_widget_get_window(window));
    self->m_control = true;
    Display* xd = GDK_DISPLAY_XDISPLAY(display);
    XReparentWindow(xd, self->m_xwindow, parent, x, y);
    gtk_widget_show_all(window);
    self->Place(x, y, width, height);
    Views().push_back(self);
    return self;
}

void WebView::OnProcessEnded(void*, int, void* data) {
    WebView* self = static_cast<WebView*>(data);
    if (!self->m_control) return;
    self->m_control = false;
    std::fprintf(stderr, "The web view's page process ended; the view shows no more pages.\n");
}

void WebView::Navigate(const std::string& uri) {
    if (m_control) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), uri.c_str());
}

void WebView::Place(int x, int y, int width, int height) {
    // The display's sizes are 16 bits wide, its positions signed 16 bits.
    width = std::clamp(width, 1, 32767);
    height = std::clamp(height, 1, 32767);
    x = std::clamp(x, -32768, 32767);
    y = std::clamp(y, -32768, 32767);
    // GTK keeps its own idea of the window's place (in the parent, since the
    // window moved into it) and lays the page out for its size; the display
    // has the window there at once.
    gtk_window_move(GTK_WINDOW(m_window), x, y);
    gtk_window_resize(GTK_WINDOW(m_window), width, height);
    Display* xd = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XMoveResizeWindow(xd, m_xwindow, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(xd, False);
}
