#include "platform/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Makes the folder, or takes the user's own folder that is there.
bool MakeOrTakePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    // lstat: a link under the name is refused, whatever it points to.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    // A folder of ours that others may read or write (an older version of
    // the engine made them so) is closed to them.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), st.st_mode & 0700) != 0) return false;
    return true;
}

}  // namespace

bool MakePrivateFolders(const std::string& base, const std::string& relative) {
    std::string folder = base;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string level;
    for (size_t i = 0; i <= relative.size(); ++i) {
        const char c = i < relative.size() ? relative[i] : '/';
        if (c != '/' && c != '\\') {
            level += c;
            continue;
        }
        if (level.empty()) continue;
        if (level == "." || level == "..") return false;
        folder += level;
        if (!MakeOrTakePrivateFolder(folder)) return false;
        folder += '/';
        level.clear();
    }
    return true;
}

std::string MakeOwnFolder(const std::string& base, const std::string& relative) {
    std::string folder = base;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string rest = relative;
    for (char& c : rest)
        if (c == '\\') c = '/';
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    if (!rest.empty() && rest.back() != '/') rest += '/';
    const size_t first = rest.find('/');
    const std::string top = rest.substr(0, first), below = first == std::string::npos ? "" : rest.substr(first);
    const std::string own = top + "." + std::to_string(geteuid());
    for (int k = 0; k <= 8; ++k) {
        const std::string candidate = k == 0 ? rest : k == 1 ? own + below : own + "." + std::to_string(k) + below;
        if (MakePrivateFolders(folder, candidate)) return folder + candidate;
    }
    return {};
}

bool ReplaceFilePrivately(const std::string& path, const void* data, size_t size) {
    const std::string temporary = path + ".tmp";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(temporary.c_str(), flags, 0600);
    // A leftover of a write that was cut off (unlink removes a link, never
    // what it points to).
    if (fd < 0 && errno == EEXIST && unlink(temporary.c_str()) == 0) fd = open(temporary.c_str(), flags, 0600);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}
