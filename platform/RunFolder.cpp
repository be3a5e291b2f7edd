/*
 * Makes private folders for a run and removes them when the process ends. The temporary folder is
 * walked to and held, and a fresh folder is made inside it. Both descriptors and the name go into
 * one list, guarded by one lock. The first folder made records the making process and registers
 * the exit handler, once. Removal happens only in that process, so a forked child that exits
 * leaves the folders in place.
 */
#include "platform/RunFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"

namespace {

std::mutex g_lock;
std::vector<std::unique_ptr<OwnedFolder>> g_folders;
// The process that made the folders: a child forked from it that ends
// through exit() leaves them to it.
pid_t g_maker = 0;

}  // namespace

std::string MakeRunFolder(const std::string& prefix, std::string* why) {
    const std::string base = TempFolder();
    HeldFolder temp;
    std::string name;
    HeldFolder made;
    // errno is cleared first, so a failure that sets no errno falls back to the fixed message
    // below.
    errno = 0;
    if (WalkToFolder(base, temp) == WalkResult::Opened) made = MakeFreshFolder(temp.Fd(), prefix, name);
    if (!made.IsOpen()) {
        if (why) *why = errno ? std::strerror(errno) : "the temporary folder cannot be reached";
        return std::string();
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_maker == 0) {
        g_maker = getpid();
        std::atexit(RemoveRunFolders);
    }
    g_folders.push_back(std::make_unique<OwnedFolder>(std::move(temp), name, std::move(made)));
    return base + name + "/";
}

std::string RunFolderOrNowhere(const std::string& prefix, const std::string& without) {
    std::string why;
    const std::string folder = MakeRunFolder(prefix, &why);
    if (!folder.empty()) return folder;
    std::fprintf(stderr, "No private folder can be made in the temporary folder (%s): %s.\n", why.c_str(),
                 without.c_str());
    // Ends with '/' like a real folder's path, so callers append names unchanged, yet no file can
    // be made under it.
    return "/dev/null/";
}

void RemoveRunFolders() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_maker != getpid()) return;
    for (const auto& folder : g_folders) folder->Erase();
    g_folders.clear();
}
