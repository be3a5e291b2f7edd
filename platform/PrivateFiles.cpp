/*
 * Makes chains of private folders and replaces files privately. Folders are made through
 * FolderWalk: the base is opened as a held folder, and the levels are walked or made relative to
 * that folder's descriptor. MakeOwnFolder tries the requested levels first, then per-user
 * alternative names, stopping at the first that works. ReplaceFilePrivately writes a sibling
 * ".tmp" file in the folder reached by the walk and renames it over the target.
 */
#include "platform/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"

namespace {

// MakePrivateFolders, telling how the walk ended.
WalkResult MakePrivateLevels(const std::string& base, const std::string& relative) {
    // Any "." or ".." level is refused before anything is opened, for example "a/../b". Empty
    // levels from "a//b" or a final '/' pass. The <= bound lets the loop see the last level.
    const std::string levels = ToSlashes(relative);
    for (size_t pos = 0; pos <= levels.size();) {
        size_t end = levels.find('/', pos);
        if (end == std::string::npos) end = levels.size();
        if (levels.compare(pos, end - pos, ".") == 0 || levels.compare(pos, end - pos, "..") == 0)
            return WalkResult::Failed;
        pos = end + 1;
    }
    HeldFolder folder;
    const WalkResult walked = WalkToFolder(base, folder);
    // The base is walked under the default rules; only the levels below it are made and made
    // private.
    if (walked != WalkResult::Opened) return walked;
    WalkRules rules;
    rules.makeMissing = true;
    rules.privateLevels = true;
    HeldFolder made;
    return WalkToFolder(levels, made, rules, folder.Fd());
}

}  // namespace

bool MakePrivateFolders(const std::string& base, const std::string& relative) {
    return MakePrivateLevels(base, relative) == WalkResult::Opened;
}

// Example: base "/tmp", relative "app\\cache", user id 1000. The candidates are "app/cache/", then
// "app.1000/cache/", then "app.1000.2/cache/" through "app.1000.8/cache/". That is nine tries, and
// the first to open answers "/tmp/" plus it.
std::string MakeOwnFolder(const std::string& base, const std::string& relative, bool* heldByAnother) {
    std::string folder = base;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string rest = ToSlashes(relative);
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    if (!rest.empty() && rest.back() != '/') rest += '/';
    const size_t first = rest.find('/');
    const std::string top = rest.substr(0, first), below = first == std::string::npos ? "" : rest.substr(first);
    const std::string own = top + "." + std::to_string(geteuid());
    // Stays true only when every one of the nine tries ended as Foreign. Any other failure, such
    // as a refused "..", makes it false.
    bool foreign = true;
    for (int k = 0; k <= 8; ++k) {
        const std::string candidate = k == 0 ? rest : k == 1 ? own + below : own + "." + std::to_string(k) + below;
        const WalkResult made = MakePrivateLevels(folder, candidate);
        if (made == WalkResult::Opened) return folder + candidate;
        foreign = foreign && made == WalkResult::Foreign;
    }
    if (heldByAnother) *heldByAnother = foreign;
    return {};
}

bool ReplaceFilePrivately(const std::string& path, const void* data, size_t size) {
    HeldFolder folder;
    std::string name;
    if (WalkToParent(path, folder, name) != WalkResult::Opened) return false;
    const std::string temporary = name + ".tmp";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(folder.Fd(), temporary.c_str(), flags, 0600);
    // A leftover of a write that was cut off (unlinkat removes a link, never
    // what it points to).
    if (fd < 0 && errno == EEXIST && unlinkat(folder.Fd(), temporary.c_str(), 0) == 0)
        fd = openat(folder.Fd(), temporary.c_str(), flags, 0600);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever.
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    // A failing close counts too, since it can report a write that failed late.
    ok = close(fd) == 0 && ok;
    // Both names lie in the same held folder, so the rename replaces the target in one step.
    ok = ok && renameat(folder.Fd(), temporary.c_str(), folder.Fd(), name.c_str()) == 0;
    if (!ok) unlinkat(folder.Fd(), temporary.c_str(), 0);
    return ok;
}
