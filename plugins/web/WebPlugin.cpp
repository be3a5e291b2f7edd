// QemWeb.so: GTK 3 and WebKitGTK for the engine's popup menus and web
// pages (platform/WebPlugin.h).
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/PluginAbi.h"
#include "platform/WebPlugin.h"

namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

int32_t Start() {
    // GTK's own error handlers end the process on an X error or a lost
    // connection; the engine keeps the ones it had (a failed request is
    // logged, a lost display ends the program through its own path).
    const XErrorHandler errors = XSetErrorHandler(IgnoreXError);
    XSetErrorHandler(errors);
    const XIOErrorHandler lost = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(lost);

    // The engine's number formats stay those of the C locale; GTK needs no
    // locale of its own to show text, which reaches it as UTF-8.
    gtk_disable_setlocale();
    gdk_set_allowed_backends("x11");
    // No accessibility bus is waited for (there is none under a bare X
    // server).
    setenv("NO_AT_BRIDGE", "1", 0);
    // Pages are drawn in software, without GL compositing: the engine's
    // display may offer no GPU path, and WebKit's compositor asks GLX for
    // windows it has not made yet.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    const bool ok = gtk_init_check(nullptr, nullptr);

    XSetErrorHandler(errors);
    XSetIOErrorHandler(lost);
    return ok ? 1 : 0;
}

void Pump(int32_t most) {
    for (int32_t i = 0; i < most && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

// --- Web views --------------------------------------------------------------------

struct View {
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;  // the WebKitWebView
    unsigned long xwindow = 0;
    QemWebViewHooks hooks{};
    void* context = nullptr;
};

// The key under which a WebKitWebView keeps its View.
constexpr const char* kViewKey = "qem-view";

View* ViewOf(WebKitWebView* webView) {
    return webView ? static_cast<View*>(g_object_get_data(G_OBJECT(webView), kViewKey)) : nullptr;
}

void OnProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    const View* view = static_cast<const View*>(data);
    if (view->hooks.ended) view->hooks.ended(view->context);
}

// The request a decision is about: a navigation's (of the page or a frame,
// a redirect's included, or one that would open a window) or a response's.
WebKitURIRequest* DecisionRequest(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        return webkit_navigation_action_get_request(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    default:
        return nullptr;
    }
}

// Whether a response asks to be saved rather than shown: its
// Content-Disposition's type (before any ';') is "attachment".
bool IsAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* value = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!value) return false;
    gchar* type = g_strndup(value, std::strcspn(value, ";"));
    const bool attachment = g_ascii_strcasecmp(g_strstrip(type), "attachment") == 0;
    g_free(type);
    return attachment;
}

// Whether a response is shown: one the view cannot show, or that asks to
// be saved, is dropped (WebKit's own choice would save an attachment in
// the user's folders).
bool Shows(WebKitResponsePolicyDecision* decision) {
    return webkit_response_policy_decision_is_mime_type_supported(decision) &&
           !IsAttachment(webkit_response_policy_decision_get_response(decision));
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    const View* view = static_cast<const View*>(data);
    WebKitURIRequest* request = DecisionRequest(decision, type);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    bool allowed = true;
    if (view->hooks.allows) {
        // A decision of a kind not known here is refused rather than let
        // through.
        gchar* file = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
        allowed = uri && view->hooks.allows(view->context, uri, file);
        g_free(file);
    }
    if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        if (Shows(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (view->hooks.unsaved && uri) view->hooks.unsaved(view->context, uri);
        allowed = false;
    }
    if (allowed) return FALSE;  // WebKit's own decision: a navigation goes on
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Every download a view starts (a link's download attribute, a response
// let through) is cancelled before it has a file.
gboolean OnDecideDestination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;  // no destination, nor WebKit's own
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
    webkit_download_cancel(download);
    const View* view = ViewOf(webkit_download_get_web_view(download));
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (view && view->hooks.unsaved && uri) view->hooks.unsaved(view->context, uri);
}

// A descriptor the engine opened for a view: handed back, then closed.
struct FolderFile {
    const View* view;
    int fd;
};

void CloseFolderFile(gpointer data, GObject* = nullptr) {
    const FolderFile* file = static_cast<const FolderFile*>(data);
    if (file->view->hooks.fileClosed) file->view->hooks.fileClosed(file->view->context, file->fd);
    close(file->fd);
    delete file;
}

// Answers a QEM_WEB_FOLDER_SCHEME request with the file its view's folder
// holds under the path, or as a missing file.
void OnFolderRequest(WebKitURISchemeRequest* request, gpointer) {
    const View* view = ViewOf(webkit_uri_scheme_request_get_web_view(request));
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Null for an escaped NUL too.
    gchar* name = path ? g_uri_unescape_string(path, nullptr) : nullptr;
    const int fd = view && view->hooks.openFile && name ? view->hooks.openFile(view->context, name) : -1;
    FolderFile* file = fd >= 0 ? new FolderFile{view, fd} : nullptr;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (file) CloseFolderFile(file);
        g_free(name);
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The type by the name, as a page's files are named.
    gchar* guessed = g_content_type_guess(name, nullptr, 0, nullptr);
    gchar* mime = g_content_type_get_mime_type(guessed);
    g_free(guessed);
    g_free(name);
    // The descriptor lives as long as the stream that reads it: the engine
    // counts the file as held until then (a file replaced meanwhile keeps
    // its blocks).
    GInputStream* stream = g_unix_input_stream_new(fd, FALSE);
    g_object_weak_ref(G_OBJECT(stream), CloseFolderFile, file);
    webkit_uri_scheme_request_finish(request, stream, st.st_size, mime);
    g_object_unref(stream);
    g_free(mime);
}

// The web context of views kept to a folder: nothing of it reaches the
// disk, and it answers the folder's scheme, to pages of that scheme alone:
// a page of another (an http page, or one framed in a page of the folder)
// can neither show, frame nor include the folder's files, whatever the
// element. Made once, at the first such view.
WebKitWebContext* KeptContext() {
    static WebKitWebContext* context = nullptr;
    if (!context) {
        context = webkit_web_context_new_ephemeral();
        webkit_web_context_register_uri_scheme(context, QEM_WEB_FOLDER_SCHEME, OnFolderRequest, nullptr, nullptr);
        webkit_security_manager_register_uri_scheme_as_display_isolated(
            webkit_web_context_get_security_manager(context), QEM_WEB_FOLDER_SCHEME);
        g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    }
    return context;
}

// The web context of the other views: WebKit's default one, its downloads
// cancelled.
WebKitWebContext* OwnContext() {
    static WebKitWebContext* context = nullptr;
    if (!context) {
        context = webkit_web_context_get_default();
        g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    }
    return context;
}

// Media off in the view's settings: the video and audio elements, media
// sources and streams, protected media, web sound and real-time media.
void OffMedia(WebKitSettings* settings) {
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_media_capabilities(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
}

void PlaceView(void* handle, int32_t x, int32_t y, int32_t width, int32_t height) {
    View* v = static_cast<View*>(handle);
    // The display's sizes are 16 bits wide, its positions signed 16 bits.
    width = std::clamp(width, 1, 32767);
    height = std::clamp(height, 1, 32767);
    x = std::clamp(x, -32768, 32767);
    y = std::clamp(y, -32768, 32767);
    // GTK keeps its own idea of the window's place (in the parent, since the
    // window moved into it) and lays the page out for its size; the display
    // has the window there at once.
    gtk_window_move(GTK_WINDOW(v->window), x, y);
    gtk_window_resize(GTK_WINDOW(v->window), width, height);
    Display* xd = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XMoveResizeWindow(xd, v->xwindow, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(xd, False);
}

void* CreateView(unsigned long parent, int32_t x, int32_t y, int32_t width, int32_t height,
                 const QemWebViewHooks* hooks, void* context) {
    GdkDisplay* display = gdk_display_get_default();
    if (!parent || !display) return nullptr;
    View* v = new View();
    if (hooks) v->hooks = *hooks;
    v->context = context;
    v->window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_decorated(GTK_WINDOW(v->window), FALSE);
    // Drawn in software: the engine's display may offer no GPU path.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    const bool kept = v->hooks.openFile != nullptr;
    // Media are off in views kept to a folder: the media player would
    // buffer what a page streams in files of its own, outside the engine's
    // folders and of any size. Video and audio elements are not made, and
    // the audio objects a script can still make, in any frame, are refused
    // every source they would fetch by a policy the pages cannot loosen;
    // what a page feeds them itself (a media source it fills) stays in
    // memory, within the web engine's bounds.
    if (kept) OffMedia(settings);
    v->view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", kept ? KeptContext() : OwnContext(),
                                      "settings", settings, "default-content-security-policy",
                                      kept ? "media-src 'none'" : nullptr, nullptr));
    g_object_unref(settings);
    g_object_set_data(G_OBJECT(v->view), kViewKey, v);
    gtk_container_add(GTK_CONTAINER(v->window), v->view);
    g_signal_connect(v->view, "web-process-terminated", G_CALLBACK(OnProcessEnded), v);
    g_signal_connect(v->view, "decide-policy", G_CALLBACK(OnDecidePolicy), v);
    gtk_widget_realize(v->window);
    v->xwindow = GDK_WINDOW_XID(gtk_widget_get_window(v->window));
    XReparentWindow(GDK_DISPLAY_XDISPLAY(display), v->xwindow, parent, x, y);
    gtk_widget_show_all(v->window);
    PlaceView(v, x, y, width, height);
    return v;
}

void Navigate(void* handle, const char* uri) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(static_cast<View*>(handle)->view), uri);
}

unsigned long ViewWindow(void* handle) { return static_cast<View*>(handle)->xwindow; }

// --- Popup menus ------------------------------------------------------------------

// What one shown menu has come to.
struct Showing {
    int32_t chosen = 0;
    bool closed = false;
};

constexpr const char* kCommandKey = "qem-command";
constexpr const char* kModelKey = "qem-menu";

void OnActivate(GtkMenuItem* item, gpointer data) {
    static_cast<Showing*>(data)->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey));
}

void OnDeactivate(GtkMenuShell*, gpointer data) { static_cast<Showing*>(data)->closed = true; }

void Fill(GtkWidget* menu, const QemMenu& model, Showing* showing);

// A submenu's items are made when its item is selected, before it opens:
// a menu shared by many, or nested deep, is made only as far as the user
// goes.
void OnSubmenuSelect(GtkMenuItem* item, gpointer data) {
    GtkWidget* submenu = gtk_menu_item_get_submenu(item);
    const auto* model = static_cast<const QemMenu*>(g_object_get_data(G_OBJECT(item), kModelKey));
    if (!submenu || !model) return;
    g_object_set_data(G_OBJECT(item), kModelKey, nullptr);
    Fill(submenu, *model, static_cast<Showing*>(data));
}

void Fill(GtkWidget* menu, const QemMenu& model, Showing* showing) {
    for (int32_t i = 0; i < model.count; ++i) {
        const QemMenuItem& entry = model.items[i];
        GtkWidget* item = nullptr;
        const char* label = entry.label ? entry.label : "";
        switch (entry.kind) {
        case QEM_MENU_SEPARATOR:
            item = gtk_separator_menu_item_new();
            break;
        case QEM_MENU_SUBMENU:
            item = gtk_menu_item_new_with_mnemonic(label);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), gtk_menu_new());
            g_object_set_data(G_OBJECT(item), kModelKey, const_cast<QemMenu*>(entry.submenu));
            g_signal_connect(item, "select", G_CALLBACK(OnSubmenuSelect), showing);
            break;
        default:
            if (entry.checked) {
                item = gtk_check_menu_item_new_with_mnemonic(label);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
            } else {
                item = gtk_menu_item_new_with_mnemonic(label);
            }
            g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(entry.id));
            g_signal_connect(item, "activate", G_CALLBACK(OnActivate), showing);
            break;
        }
        if (entry.grayed) gtk_widget_set_sensitive(item, FALSE);
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
}

gboolean KeepWaking(gpointer) { return G_SOURCE_CONTINUE; }

// The event GTK takes the menu's grab for: a press of the display's pointer
// on the window, now.
GdkEvent* TriggerEvent(GdkDisplay* display, GdkWindow* window) {
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = 3;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    return event;
}

// Pending events handled after a menu closes, at most.
constexpr int32_t kMostEventsAfterMenu = 1000;

int32_t ShowMenu(const QemMenu* model, unsigned long window, int32_t x, int32_t y, QemMenuTick tick, void* context) {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* owner = display ? gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(window)) : nullptr;
    if (!model || !owner) return 0;

    Showing showing;
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    Fill(menu, *model, &showing);
    g_signal_connect(menu, "deactivate", G_CALLBACK(OnDeactivate), &showing);

    GdkEvent* trigger = TriggerEvent(display, owner);
    const GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), owner, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);

    // The wait wakes at least every few milliseconds for the caller's tick.
    const guint waker = g_timeout_add(10, KeepWaking, nullptr);
    // A menu that could not take the pointer and keyboard is not shown.
    while (!showing.closed && gtk_widget_get_visible(menu)) {
        g_main_context_iteration(nullptr, TRUE);
        if (tick && tick(context)) gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    }
    g_source_remove(waker);

    gtk_widget_destroy(menu);
    g_object_unref(menu);
    g_object_unref(owner);
    // The menu's window is gone from the screen before the engine draws again.
    Pump(kMostEventsAfterMenu);
    gdk_display_sync(display);
    return showing.chosen;
}

const QemWebPlugin kInterface = {Start, Pump, CreateView, Navigate, PlaceView, ViewWindow, ShowMenu};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_WEB_PLUGIN_ABI_VERSION; }

const void* qemPluginInterface(void) { return &kInterface; }
