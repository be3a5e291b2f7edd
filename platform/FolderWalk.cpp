/*
 * Walks paths one component at a time through O_PATH descriptors, judging each opened entry
 * (owner, type, link) before going on, so a name changed meanwhile cannot send the walk elsewhere.
 * WalkToFolder builds a queue of components, starting from the root, a caller's folder or the
 * working folder's own components, and hands it to Walk, which puts link targets into the queue
 * and may create missing folders; WalkToParent splits off the last name first. Around this sit
 * fresh private folders (MakeFreshFolder, OpenPrivateFolder), emptying that never follows links
 * (EmptyFolderAt), and OwnedFolder::Erase, which removes a held folder once and then its outer
 * one.
 */
#include "platform/FolderWalk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>

#include "platform/FileSystem.h"

namespace {

// Counts every link followed in one walk, chained ones included, so a loop of links ends in
// Failed.
constexpr int kMaxLinks = 40;  // as the kernel follows at most
// MakeFreshFolder draws this many suffixes at most while the names are taken.
constexpr int kFreshNameTries = 100;

// Root-owned entries pass too, since folders such as "/" belong to root.
bool UsersOrRoots(const struct stat& st) { return st.st_uid == geteuid() || st.st_uid == 0; }

// The components of `path` put in front of `rest`, in order, without empty
// ones and ".".
void PutInFront(const std::string& path, std::deque<std::string>& rest) {
    // Example: "a//./b/" gives "a", "b"; the parts are gathered first so they keep their order in
    // front of `rest`.
    std::deque<std::string> parts;
    for (size_t pos = 0; pos <= path.size();) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (end > pos && path.compare(pos, end - pos, ".") != 0) parts.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

// chmod of a folder held by an O_PATH descriptor, which fchmod does not take.
bool ChangeMode(int fd, mode_t mode) {
    // The name holds "/proc/self/fd/" and any int; chmod through it reaches the folder the
    // descriptor holds, not whatever its name now leads to.
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return chmod(link, mode) == 0;
}

HeldFolder OpenRoot() {
    // Every walk from the root starts here; a root owned by neither the user nor root is closed,
    // and callers answer Foreign.
    HeldFolder root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (root.IsOpen() && (fstat(root.Fd(), &st) != 0 || !UsersOrRoots(st))) root.Close();
    return root;
}

// Follows `rest` from `at` (a descriptor the walk owns).
WalkResult Walk(HeldFolder at, std::deque<std::string> rest, const WalkRules& rules, HeldFolder& folder) {
    // A private walk never follows links, so each of its levels is a real folder.
    const bool followLinks = rules.followLinks && !rules.privateLevels;
    int links = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        // Without O_DIRECTORY, so that a link is opened as itself: what is
        // judged is what is then used, whatever the name becomes meanwhile.
        const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
        HeldFolder next(openat(at.Fd(), part.c_str(), flags));
        // ".." is never created; when mkdirat meets EEXIST (another creator), the entry is
        // reopened and judged like any other.
        if (!next.IsOpen() && errno == ENOENT && rules.makeMissing && part != "..") {
            if (mkdirat(at.Fd(), part.c_str(), 0700) != 0 && errno != EEXIST) return WalkResult::Failed;
            next = HeldFolder(openat(at.Fd(), part.c_str(), flags));
        }
        if (!next.IsOpen()) return errno == ENOENT ? WalkResult::Missing : WalkResult::Failed;
        struct stat st;
        if (fstat(next.Fd(), &st) != 0) return WalkResult::Failed;
        if (S_ISLNK(st.st_mode)) {
            if (!UsersOrRoots(st)) return WalkResult::Foreign;
            if (!followLinks) return WalkResult::Linked;
            if (++links > kMaxLinks) return WalkResult::Failed;
            char target[PATH_MAX + 1];
            // The link opened above, read through its descriptor.
            const ssize_t n = readlinkat(next.Fd(), "", target, PATH_MAX);
            // At most PATH_MAX bytes are read; an empty or failed read ends the walk.
            if (n <= 0) return WalkResult::Failed;
            const std::string link(target, static_cast<size_t>(n));
            // An absolute target restarts from a fresh root; a relative one is walked from `at`,
            // the folder holding the link.
            if (link[0] == '/') {
                at = OpenRoot();
                if (!at.IsOpen()) return WalkResult::Foreign;
            }
            PutInFront(link, rest);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return WalkResult::NotFolder;
        // A private walk takes only folders of the user's and strips group and other bits (0755
        // becomes 0700); other walks take folders of the user or root.
        if (rules.privateLevels) {
            if (st.st_uid != geteuid()) return WalkResult::Foreign;
            if ((st.st_mode & 077) != 0 && !ChangeMode(next.Fd(), st.st_mode & 0700)) return WalkResult::Failed;
        } else if (!UsersOrRoots(st)) {
            return WalkResult::Foreign;
        }
        // The previous descriptor closes as `at` takes the next.
        at = std::move(next);
    }
    // On any earlier return `folder` stays closed, since the callers close it before walking.
    folder = std::move(at);
    return WalkResult::Opened;
}

}  // namespace

// The descriptor held before is closed; the self check keeps a self-move from closing its own.
HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

HeldFolder HeldFolder::Duplicate() const {
    // The copy is close-on-exec and closed separately; a closed HeldFolder gives a closed one.
    return HeldFolder(m_fd >= 0 ? fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1);
}

void HeldFolder::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

WalkResult WalkToFolder(const std::string& path, HeldFolder& folder, const WalkRules& rules, int from) {
    folder.Close();
    std::deque<std::string> rest;
    HeldFolder start;
    if (!path.empty() && path[0] == '/') {
        start = OpenRoot();
    } else if (from >= 0) {
        // A new descriptor of `from`, because the walk owns and replaces `at` and must never close
        // the caller's.
        start = HeldFolder(openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    } else {
        // The working folder's name is walked like any other: the process
        // may have been started in a folder that is not the user's to trust.
        const std::string working = WorkingFolder();
        if (working.empty() || working[0] != '/') return WalkResult::Failed;
        PutInFront(working, rest);
        start = OpenRoot();
    }
    if (!start.IsOpen()) return WalkResult::Foreign;
    std::deque<std::string> own;
    PutInFront(path, own);
    // The path's components follow the start's: working folder "/home/u" with "a/b" walks "home",
    // "u", "a", "b" from the root.
    rest.insert(rest.end(), own.begin(), own.end());
    return Walk(std::move(start), std::move(rest), rules, folder);
}

WalkResult WalkToParent(const std::string& path, HeldFolder& folder, std::string& name, const WalkRules& rules,
                        int from) {
    folder.Close();
    const size_t slash = path.rfind('/');
    // Example: "/tmp/x" gives "/tmp" and "x"; "x" gives "." (the start folder itself, "." being
    // dropped) and "x"; "/x" gives "/" and "x"; a trailing '/' leaves an empty name and Failed.
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return WalkResult::Failed;
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return WalkToFolder(parent, folder, rules, from);
}

std::string FreshSuffix() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint64_t> counter{0};
    uint64_t bits = 0;
    // A counter mixed with the clock when the system has no randomness to
    // give.
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        bits = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ (static_cast<uint64_t>(getpid()) << 40) ^ ++counter;
    }
    // Six base-62 digits of `bits`, lowest first: bits 63 gives "BBAAAA".
    std::string suffix(6, 'A');
    for (char& c : suffix) {
        c = kLetters[bits % (sizeof kLetters - 1)];
        bits /= sizeof kLetters - 1;
    }
    return suffix;
}

HeldFolder MakeFreshFolder(int folder, const std::string& prefix, std::string& name) {
    for (int i = 0; i < kFreshNameTries; ++i) {
        const std::string fresh = prefix + FreshSuffix();
        // A taken name draws a new suffix; any other error ends the tries. `name` is set only when
        // the made folder opens as private.
        if (mkdirat(folder, fresh.c_str(), 0700) == 0) {
            HeldFolder made = OpenPrivateFolder(folder, fresh);
            if (made.IsOpen()) name = fresh;
            return made;
        }
        if (errno != EEXIST) break;
    }
    return HeldFolder();
}

HeldFolder OpenPrivateFolder(int folder, const std::string& name) {
    // Kept only when it is a real folder of the user's with no group or other permission bits.
    HeldFolder opened(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (opened.IsOpen() && (fstat(opened.Fd(), &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0))
        opened.Close();
    return opened;
}

bool EmptyFolderAt(int folder, const std::vector<std::string>& keep) {
    // A second descriptor, because closedir closes the one fdopendir took; the caller's `folder`
    // stays open.
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return false;
    DIR* dir = fdopendir(listed);
    if (!dir) {
        close(listed);
        return false;
    }
    // All names are read before any is removed, so removal never changes the listing under
    // readdir; `keep` holds only at this level, the recursion passing none.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool kept = false;
        for (const std::string& k : keep) kept = kept || k == name;
        if (!kept) names.push_back(name);
    }
    closedir(dir);
    bool emptied = true;
    for (const std::string& name : names) {
        struct stat st;
        // An entry gone meanwhile is skipped and is not counted as a failure.
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A folder of the user's that the user may not read or change
            // keeps its entries: it is opened up first.
            if (inner < 0 && errno == EACCES && st.st_uid == geteuid() &&
                fchmodat(folder, name.c_str(), S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
                inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                // A folder of the user's lacking user read, write or search gets them, its other
                // bits kept, so its entries can go.
                if (st.st_uid == geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU) fchmod(inner, (st.st_mode & 07777) | S_IRWXU);
                EmptyFolderAt(inner, {});
                close(inner);
            }
            // A failure anywhere inside shows here, as the folder is then not empty.
            if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) emptied = false;
        } else if (unlinkat(folder, name.c_str(), 0) != 0) {
            emptied = false;
        }
    }
    return emptied;
}

OwnedFolder::OwnedFolder(HeldFolder parent, std::string name, HeldFolder folder, std::shared_ptr<OwnedFolder> outer)
    : m_parent(std::move(parent)), m_name(std::move(name)), m_folder(std::move(folder)), m_outer(std::move(outer)) {}

void OwnedFolder::Erase() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_erased) return;
        m_erased = true;
        EmptyFolderAt(m_folder.Fd());
        // The name goes only while it still leads to the folder held: in a
        // folder others may write, the name may have been given to another
        // folder meanwhile.
        struct stat named, held;
        if (fstatat(m_parent.Fd(), m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            fstat(m_folder.Fd(), &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlinkat(m_parent.Fd(), m_name.c_str(), AT_REMOVEDIR);
    }
    // The outer folder goes after this one, outside this folder's lock; a second Erase returns
    // early and never reaches it.
    if (m_outer) m_outer->Erase();
}
