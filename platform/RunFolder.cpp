#include "platform/RunFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace {

struct HeldFolder {
    int parent;  // the temporary folder
    int self;
    std::string name;
};

std::mutex g_lock;
std::vector<HeldFolder> g_folders;
// The process that made the folders: a child forked from it that ends
// through exit() leaves them to it.
pid_t g_maker = 0;

// Removes everything inside the folder open at `fd`; sub-folders are
// reached through their descriptors, no link is followed.
void Empty(int fd) {
    const int listing = dup(fd);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        if (unlinkat(fd, name.c_str(), 0) == 0 || errno != EISDIR) continue;
        const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        Empty(sub);
        close(sub);
        unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::string MakeRunFolder(const std::string& prefix, std::string* why) {
    const std::string base = TempFolder();
    std::string path = base + prefix + "XXXXXX";
    if (!mkdtemp(&path[0])) {
        if (why) *why = std::strerror(errno);
        return std::string();
    }
    const int parent = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int self = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // The folder just made is the user's own, closed to others.
    if (parent < 0 || self < 0 || fstat(self, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        if (why) *why = "the folder made is not the user's own";
        if (self >= 0) close(self);
        if (parent >= 0) close(parent);
        return std::string();
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_maker == 0) {
        g_maker = getpid();
        std::atexit(RemoveRunFolders);
    }
    g_folders.push_back({parent, self, path.substr(base.size())});
    return path + "/";
}

std::string RunFolderOrNowhere(const std::string& prefix, const std::string& without) {
    std::string why;
    const std::string folder = MakeRunFolder(prefix, &why);
    if (!folder.empty()) return folder;
    std::fprintf(stderr, "No private folder can be made in the temporary folder (%s): %s.\n", why.c_str(),
                 without.c_str());
    return "/dev/null/";
}

void RemoveRunFolders() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_maker != getpid()) return;
    for (const HeldFolder& folder : g_folders) {
        Empty(folder.self);
        struct stat held, named;
        if (fstat(folder.self, &held) == 0 &&
            fstatat(folder.parent, folder.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
            unlinkat(folder.parent, folder.name.c_str(), AT_REMOVEDIR);
        close(folder.self);
        close(folder.parent);
    }
    g_folders.clear();
}
