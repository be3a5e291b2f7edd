#include "WebView.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "platform/GtkRuntime.h"
#include "platform/PathResolver.h"
#include "platform/RunFolder.h"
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

// An absolute path as a URI's path: its bytes kept, those that a path may
// not hold in a URI escaped (%XX).
std::string UriPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char byte : path) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (KeptInUriPath(c)) {
            out += byte;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The largest file of its folder a view kept to a folder shows (streamed
// to the view, not held).
constexpr uint64_t kMostFolderFileBytes = uint64_t{1} << 32;

}  // namespace

std::string FileUri(const std::string& path) { return "file://" + UriPath(path); }

namespace {

// The name a text without a scheme gives: absolute, or taken in the folder.
std::string NamedPath(const std::string& text, const std::string& folder) {
    const bool absolute = text[0] == '/' || text[0] == '\\';
    return ToSlashes(absolute ? text : folder + text);
}

// Whether a text without a scheme names a place outside the folder script
// files are kept to, judged on the name alone (never when there is none).
bool NamesOutside(const std::string& text, const std::string& folder) {
    const std::string kept = ScriptFilesFolder();
    return !kept.empty() && !text.empty() && !StartsWithUriScheme(text) &&
           !NameInsideFolder(NamedPath(text, folder), kept);
}

// The absolute path of the existing regular file a text without a scheme
// names, or "" when it names none. While script files are kept to a
// folder, a name outside it names none and nothing outside is looked at.
std::string PageFile(const std::string& text, const std::string& folder) {
    if (text.empty() || StartsWithUriScheme(text)) return std::string();
    std::string name = NamedPath(text, folder);
    const std::string kept = ScriptFilesFolder();
    if (!kept.empty() && !NameInsideFolder(name, kept, &name)) return std::string();
    std::string path = PathResolver::Shared().Resolve(name);
    if (!IsRegularFile(path)) return std::string();
    if (path[0] != '/') {
        const std::string here = WorkingFolder();
        if (!here.empty()) path = here + (here.back() == '/' ? "" : "/") + path;
    }
    return path[0] == '/' ? path : std::string();
}

// The URI by which a view kept to the folder shows its file at `path`; a
// file:// URI, which such a view refuses, when the file lies elsewhere.
std::string FolderUri(const std::string& path, const std::string& kept) {
    std::error_code error;
    const std::string real = std::filesystem::canonical(path, error).string();
    if (error || kept.empty() || real.compare(0, kept.size(), kept) != 0 || real.size() <= kept.size() ||
        (kept != "/" && real[kept.size()] != '/'))
        return FileUri(path);
    return QEM_WEB_FOLDER_SCHEME "://" + UriPath(real.substr(kept == "/" ? 0 : kept.size()));
}

bool IsFolderUri(const std::string& uri) {
    static const std::string kScheme = QEM_WEB_FOLDER_SCHEME ":";
    return uri.size() >= kScheme.size() && SameIgnoringCase(uri.substr(0, kScheme.size()), kScheme);
}

}  // namespace

std::string NavigationUri(const std::string& text, const std::string& folder) {
    if (StartsWithUriScheme(text)) return Cp1252ToUtf8(text);
    const std::string path = PageFile(text, folder);
    if (path.empty()) return "http://" + Cp1252ToUtf8(text);
    const std::string kept = ScriptFilesFolder();
    return kept.empty() ? FileUri(path) : FolderUri(path, kept);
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
    // The name first: a name outside is refused whether or not anything
    // lies there, and then a file it finds (by a link) outside.
    if (NamesOutside(text, folder)) return kFileOutside;
    const std::string path = PageFile(text, folder);
    return path.empty() || InsideScriptFilesFolder(path) ? std::string() : kFileOutside;
}

std::string WebPageLoadRefusal(const std::string& uri, const char* file, const std::string& kept) {
    if (kept.empty() || IsHttpUrl(uri) || IsFolderUri(uri)) return std::string();
    if (!file) return kOtherScheme;
    // A page of a file: URI, of the folder or not, could load any local
    // file: the folder's files are shown by the folder's own URIs.
    return InsideFolder(file, kept) ? kOtherScheme : kFileOutside;
}

namespace {

// The page processes of the web engine start GStreamer, which keeps its
// list of plug-ins in the user's cache folder: for views kept to a folder
// it is kept in a folder of the run's own instead (one no one can have
// made in advance, gone with the run), or not at all. Set before the first
// such view starts its page process; a registry the user named stays
// theirs.
void KeepMediaRegistryOutOfHome() {
    static bool done = false;
    if (done || std::getenv("GST_REGISTRY_1_0") || std::getenv("GST_REGISTRY")) return;
    done = true;
    const std::string folder =
        RunFolderOrNowhere("qem-gstreamer-", "page windows keep no list of media plug-ins on disk");
    SetOwnEnvironment("GST_REGISTRY", folder + "registry.bin");
}

}  // namespace

WebView* WebView::Create(unsigned long parent, int x, int y, int width, int height) {
    if (!parent) return nullptr;
    const QemWebPlugin* plugin = GtkRuntimeReady();
    if (!plugin) return nullptr;
    WebView* self = new WebView();
    self->m_plugin = plugin;
    self->m_kept = ScriptFilesFolder();
    if (!self->m_kept.empty()) KeepMediaRegistryOutOfHome();
    QemWebViewHooks hooks{};
    hooks.ended = OnProcessEnded;
    hooks.allows = Allows;
    hooks.unsaved = Unsaved;
    if (!self->m_kept.empty()) {
        hooks.openFile = OpenFile;
        hooks.fileClosed = FileClosed;
    }
    self->m_view = plugin->CreateView(parent, x, y, width, height, &hooks, self);
    if (!self->m_view) {
        delete self;
        return nullptr;
    }
    self->m_xwindow = plugin->ViewWindow(self->m_view);
    self->m_control = true;
    if (!self->m_kept.empty()) std::fprintf(stderr, "media is not played in pages of a script from the web\n");
    Views().push_back(self);
    return self;
}

void WebView::OnProcessEnded(void* data) {
    WebView* self = static_cast<WebView*>(data);
    if (!self->m_control) return;
    self->m_control = false;
    std::fprintf(stderr, "The web view's page process ended; the view shows no more pages.\n");
}

void WebView::Report(const std::string& line) {
    if (m_refusalsShown >= kMostRefusalsShown) return;
    std::fprintf(stderr, "%s%s\n", line.c_str(),
                 ++m_refusalsShown == kMostRefusalsShown ? " Later refusals of this window are not shown." : "");
}

int32_t WebView::Allows(void* data, const char* uri, const char* file) {
    WebView* self = static_cast<WebView*>(data);
    const std::string refusal = WebPageLoadRefusal(uri, file, self->m_kept);
    if (refusal.empty()) return 1;
    self->Report("A page window of a script from the web does not load '" + PrintableName(uri) + "': it may not " +
                 refusal + ".");
    return 0;
}

void WebView::Unsaved(void* data, const char* uri) {
    static_cast<WebView*>(data)->Report("A page window does not save '" + PrintableName(uri) +
                                        "': it shows pages and downloads nothing.");
}

int32_t WebView::OpenFile(void* data, const char* path) {
    WebView* self = static_cast<WebView*>(data);
    // Names below the folder alone: one that would climb out of it ('\\'
    // separating too) is as missing as one that is not there.
    if (!path || path[0] != '/' || ClimbsOut(path)) return -1;
    const std::string name = PathResolver::Shared().Resolve(self->m_kept + path);
    if (!InsideFolder(name, self->m_kept)) return -1;
    ScriptFile file = ScriptFile::Open(name, kMostFolderFileBytes);
    const int32_t fd = file.IsOpen() ? file.TakeDescriptor() : -1;
    if (fd >= 0) self->m_reading.insert_or_assign(fd, DiskBudget::HeldFile(DiskBudget::Script(), fd));
    return fd;
}

void WebView::FileClosed(void* data, int32_t descriptor) {
    static_cast<WebView*>(data)->m_reading.erase(descriptor);
}

void WebView::Navigate(const std::string& uri) {
    if (m_control) m_plugin->Navigate(m_view, uri.c_str());
}

void WebView::Place(int x, int y, int width, int height) { m_plugin->PlaceView(m_view, x, y, width, height); }
