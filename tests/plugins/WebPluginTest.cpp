// The web plug-in's folder files as the engine meets them: QemWeb.so loaded
// with dlopen, a view kept to a folder showing a page of it. Every
// descriptor the engine opens for the view comes back once, still open,
// when the view is done with it, and is closed then: the engine counts
// each file as held exactly that long.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/PluginAbi.h"
#include "platform/WebPlugin.h"
#include "support/ScratchFolder.h"

// After the other headers: the X headers' macros would take their names.
#include <X11/Xlib.h>
#undef None
#undef Bool

namespace {

using namespace qemtest;

// What the view asked of its folder and gave back.
struct Folder {
    explicit Folder(std::string folder) : path(std::move(folder)) {}

    std::string path;
    std::set<int> held;
    std::vector<std::string> opened;
    int closed = 0;
    std::vector<std::string> faults;

    static int32_t OpenFile(void* context, const char* name) {
        Folder& f = *static_cast<Folder*>(context);
        const int fd = ::open((f.path + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        f.opened.push_back(name);
        f.held.insert(fd);
        return fd;
    }
    static void FileClosed(void* context, int32_t fd) {
        Folder& f = *static_cast<Folder*>(context);
        if (f.held.erase(fd) == 0) f.faults.push_back("descriptor " + std::to_string(fd) + " given back twice");
        if (fcntl(fd, F_GETFD) < 0) f.faults.push_back("descriptor " + std::to_string(fd) + " closed before");
        ++f.closed;
    }
};

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The descriptors of this process that lead into the folder.
std::vector<std::string> OpenInto(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(folder, 0) == 0) found.push_back(target);
    }
    return found;
}

}  // namespace

TEST(WebPlugin, GivesBackEveryFolderFileOnceWhenItIsDone) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    void* handle = dlopen(QEM_WEB_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    const auto table =
        handle ? reinterpret_cast<QemPluginInterfaceFunction>(dlsym(handle, "qemPluginInterface")) : nullptr;
    const auto* plugin = table ? static_cast<const QemWebPlugin*>(table()) : nullptr;
    ASSERT_NE(plugin, nullptr) << dlerror();
    ASSERT_EQ(plugin->Start(), 1);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    ScratchFolder scratch;
    // A view keeps its context for the process's life: so does the test.
    Folder& folder = *new Folder(std::filesystem::canonical(scratch.Make("site/")).string() + "/");
    WriteText(folder.path + "pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"7\"/>");
    WriteText(folder.path + "code.js", "document.title = 'ran';");
    WriteText(folder.path + "style.css", "body { color: red; }");
    WriteText(folder.path + "page.html",
              "<html><head><link rel=stylesheet href=style.css><script src=code.js></script></head>"
              "<body><img src=pic.svg><img src=absent.svg></body></html>");
    QemWebViewHooks hooks{};
    hooks.openFile = Folder::OpenFile;
    hooks.fileClosed = Folder::FileClosed;
    void* view = plugin->CreateView(parent, 0, 0, 200, 200, &hooks, &folder);
    ASSERT_NE(view, nullptr);
    plugin->Navigate(view, QEM_WEB_FOLDER_SCHEME ":///page.html");
    // The page and its three files, each given back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((folder.opened.size() < 4 || !folder.held.empty()) && std::chrono::steady_clock::now() < deadline) {
        plugin->Pump(100);
        usleep(2000);
    }
    EXPECT_EQ(folder.opened.size(), 4u);
    EXPECT_EQ(folder.closed, static_cast<int>(folder.opened.size()));
    EXPECT_TRUE(folder.held.empty());
    EXPECT_TRUE(folder.faults.empty()) << folder.faults.front();
    EXPECT_TRUE(OpenInto(folder.path).empty()) << OpenInto(folder.path).front();
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
