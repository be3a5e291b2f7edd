#include "WebView.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/GtkRuntime.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "platform/TextEncoding.h"
#include "platform/WebPlugin.h"

namespace {

// The views made: each stays until the process ends.
std::vector<WebView*>& Views() {
    static std::vector<WebView*>* views = new std::vector<WebView*>();
    return *views;
}

// Whether a path's byte stands in a URI as it is.
bool KeptInUriPath(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!$&'()*+,-./:=@_~", c));
}

}  // namespace

std::string FileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char byte : path) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (KeptInUriPath(c)) {
            uri += byte;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

namespace {

// The absolute path of the existing regular file a text without a scheme
// names, or "" when it names none.
std::string PageFile(const std::string& text, const std::string& folder) {
    if (text.empty() || StartsWithUriScheme(text)) return std::string();
    const bool absolute = text[0] == '/' || text[0] == '\\';
    std::string path = PathResolver::Shared().Resolve(absolute ? text : folder + text);
    if (!IsRegularFile(path)) return std::string();
    if (path[0] != '/') {
        const std::string here = WorkingFolder();
        if (!here.empty()) path = here + (here.back() == '/' ? "" : "/") + path;
    }
    return path[0] == '/' ? path : std::string();
}

}  // namespace

std::string NavigationUri(const std::string& text, const std::string& folder) {
    if (StartsWithUriScheme(text)) return Cp1252ToUtf8(text);
    const std::string path = PageFile(text, folder);
    if (!path.empty()) return FileUri(path);
    return "http://" + Cp1252ToUtf8(text);
}

namespace {

const char* const kOtherScheme = "show pages by other schemes than http and https";
const char* const kFileOutside = "show local files outside its folder";

// The most refusals one view reports: a page that keeps trying is not
// heard from again.
constexpr int kMostRefusalsShown = 10;

}  // namespace

std::string WebNavigationRefusal(const std::string& text, const std::string& folder) {
    if (StartsWithUriScheme(text)) return IsHttpUrl(text) ? std::string() : kOtherScheme;
    const std::string path = PageFile(text, folder);
    return path.empty() || InsideScriptFilesFolder(path) ? std::string() : kFileOutside;
}

std::string WebPageLoadRefusal(const std::string& uri, const char* file, const std::string& kept) {
    if (kept.empty() || IsHttpUrl(uri)) return std::string();
    if (!file) return kOtherScheme;
    return InsideFolder(file, kept) ? std::string() : kFileOutside;
}

WebView* WebView::Create(unsigned long parent, int x, int y, int width, int height) {
    if (!parent) return nullptr;
    const QemWebPlugin* plugin = GtkRuntimeReady();
    if (!plugin) return nullptr;
    WebView* self = new WebView();
    self->m_plugin = plugin;
    self->m_kept = ScriptFilesFolder();
    self->m_view = plugin->CreateView(parent, x, y, width, height, OnProcessEnded, Allows, self);
    if (!self->m_view) {
        delete self;
        return nullptr;
    }
    self->m_xwindow = plugin->ViewWindow(self->m_view);
    self->m_control = true;
    Views().push_back(self);
    return self;
}

void WebView::OnProcessEnded(void* data) {
    WebView* self = static_cast<WebView*>(data);
    if (!self->m_control) return;
    self->m_control = false;
    std::fprintf(stderr, "The web view's page process ended; the view shows no more pages.\n");
}

int32_t WebView::Allows(void* data, const char* uri, const char* file) {
    WebView* self = static_cast<WebView*>(data);
    const std::string refusal = WebPageLoadRefusal(uri, file, self->m_kept);
    if (refusal.empty()) return 1;
    if (self->m_refusalsShown < kMostRefusalsShown) {
        std::fprintf(stderr, "A page window of a script from the web does not load '%s': it may not %s.%s\n",
                     PrintableName(uri).c_str(), refusal.c_str(),
                     ++self->m_refusalsShown == kMostRefusalsShown ? " Later refusals of this window are not shown."
                                                                    : "");
    }
    return 0;
}

void WebView::Navigate(const std::string& uri) {
    if (m_control) m_plugin->Navigate(m_view, uri.c_str());
}

void WebView::Place(int x, int y, int width, int height) { m_plugin->PlaceView(m_view, x, y, width, height); }
