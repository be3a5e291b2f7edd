// Web pages shown inside the engine window: a WebKitGTK view of the web
// plug-in in an undecorated GTK window whose X window is a child of a
// window of the engine, placed and sized in it. Pages load and draw while
// the GTK runtime is pumped (GtkRuntime.h). On the thread that runs GTK.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/DiskBudget.h"

struct QemWebPlugin;

// What navigating to a script's text loads: a text that starts with a
// scheme ("name:", the name two characters or more, so that "C:\page.htm"
// is a path) as it stands; else an existing regular file, relative to the
// folder unless absolute and found as the path resolver finds files, as a
// file:// URI, or while script files are kept to a folder (ScriptFile.h)
// as the URI by which a view kept to it shows the folder's files
// ("qem-folder:///page.html"); else "http://" and the text. The text is
// engine text (Windows-1252); the URI is UTF-8, file names keep their
// bytes.
std::string NavigationUri(const std::string& text, const std::string& folder);
// What a script from the web may not do by navigating to the text (as
// "show local files outside its folder"), or "" when it may: it shows http
// and https pages, and local files only inside the folder script files are
// kept to. A name outside that folder is refused on the name, whether or
// not anything lies there.
std::string WebNavigationRefusal(const std::string& text, const std::string& folder);
// The same for what a page window loads in its page or a frame, the page's
// own navigations included: `uri` (UTF-8), `file` the local file a file:
// URI names (null for other URIs), `kept` the folder the window keeps to
// (as ScriptFilesFolder gives it; "" when none, and then nothing is
// refused). Such a window loads http and https pages and the folder's own
// URIs, no file: URI.
std::string WebPageLoadRefusal(const std::string& uri, const char* file, const std::string& kept);

class WebView {
public:
    // A view in a window at (x, y), width by height (at least 1 by 1 on the
    // display), made a child of the X window `parent`. Null when there is no
    // parent, or the plug-in or GTK cannot start here. A view stays until
    // the process ends; its window goes with its parent's. No view saves
    // anything it is sent (a download, an attachment): a line on standard
    // error says so. A view made while script files are kept to a folder (a
    // script from the web) keeps to it for its life: its pages and their
    // frames load http and https pages and files of that folder alone,
    // whatever a page asks (a line on standard error says what was
    // refused); the folder's files reach it through URIs of its own, which
    // answer a name outside the folder as a missing file, so that a page
    // shown from the folder loads nothing else of the machine, and only
    // the folder's own pages get them; it keeps nothing on disk (no cache,
    // no site data) and plays no media, which a line on standard error
    // says when it is made.
    static WebView* Create(unsigned long parent, int x, int y, int width, int height);

    // False once the web engine could not start or its page process ended:
    // navigating does nothing then.
    bool HasControl() const { return m_control; }
    void Navigate(const std::string& uri);
    // Moves and sizes the window at once (held to what the display takes:
    // sizes 1 to 32767, places -32768 to 32767): when this returns the
    // display has it there.
    void Place(int x, int y, int width, int height);
    // The window's X id.
    unsigned long XWindow() const { return m_xwindow; }

private:
    WebView() = default;
    // A line on standard error, as long as the view has not shown its most.
    void Report(const std::string& line);
    static void OnProcessEnded(void* self);
    static int32_t Allows(void* self, const char* uri, const char* file);
    static void Unsaved(void* self, const char* uri);
    static int32_t OpenFile(void* self, const char* path);
    static void FileClosed(void* self, int32_t descriptor);

    const QemWebPlugin* m_plugin = nullptr;
    void* m_view = nullptr;  // the plug-in's view
    unsigned long m_xwindow = 0;
    bool m_control = false;
    std::string m_kept;  // the folder the view keeps to ("" when none)
    int m_refusalsShown = 0;
    // The folder's files its pages are reading, by descriptor: held for the
    // script's disk budget until the view is done with them.
    std::map<int32_t, DiskBudget::HeldFile> m_reading;
};

// The file:// URI of an absolute path: its bytes kept, those that a path
// may not hold in a URI escaped (%XX).
std::string FileUri(const std::string& path);
