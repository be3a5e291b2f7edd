#include "platform/ScriptFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/DiskBudget.h"
#include "platform/FileSystem.h"
#include "platform/ReplacementFile.h"
#include "platform/TextEncoding.h"

namespace {

std::mutex g_folderLock;
// Names kept for the engine's own files: the folder (device and inode) and
// the prefix.
struct ReservedNames {
    dev_t device;
    ino_t inode;
    std::string prefix;
};
std::vector<ReservedNames> g_reserved;  // under g_folderLock
std::string g_folder;  // canonical, without a final '/'; empty: no rule
std::string g_given;   // the folder as it was given (absolute), the name paths are built on

// The canonical form of a path whose file exists; empty when it does not.
std::string Canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string out(real);
    free(real);
    return out;
}

bool Below(const std::string& canonical, const std::string& folder) {
    if (folder.empty()) return true;
    if (canonical.empty()) return false;
    if (folder == "/") return canonical[0] == '/';
    return canonical.size() > folder.size() && canonical.compare(0, folder.size(), folder) == 0 &&
           canonical[folder.size()] == '/';
}

// The components of a path, without empty ones and ".".
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t pos = 0; pos <= path.size();) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (end > pos && path.compare(pos, end - pos, ".") != 0) parts.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// When the absolute path `parts` begins with one of the folder's names:
// what follows that name.
bool AfterFolder(const std::vector<std::string>& parts, const std::vector<std::vector<std::string>>& names,
                 std::deque<std::string>& rest) {
    for (const std::vector<std::string>& name : names) {
        if (parts.size() < name.size() || !std::equal(name.begin(), name.end(), parts.begin())) continue;
        rest.assign(parts.begin() + static_cast<std::ptrdiff_t>(name.size()), parts.end());
        return true;
    }
    return false;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) path += "/" + part;
    return path.empty() ? "/" : path;
}

constexpr int kMaxLinks = 40;  // as the kernel follows at most

// What the descriptor really is: the file it was opened on, wherever the
// name led.
std::string OpenedPath(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX + 1];
    const ssize_t n = readlink(link, target, PATH_MAX);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

void ReserveScriptFileNames(int folder, const std::string& prefix) {
    struct stat st;
    if (fstat(folder, &st) != 0) return;
    std::lock_guard<std::mutex> guard(g_folderLock);
    g_reserved.push_back({st.st_dev, st.st_ino, prefix});
}

void FreeScriptFileNames(int folder) {
    struct stat st;
    if (fstat(folder, &st) != 0) return;
    std::lock_guard<std::mutex> guard(g_folderLock);
    const auto same = [&](const ReservedNames& r) { return r.device == st.st_dev && r.inode == st.st_ino; };
    g_reserved.erase(std::remove_if(g_reserved.begin(), g_reserved.end(), same), g_reserved.end());
}

namespace {

// Whether `name` in the folder `folder` (as stat tells it) is one the
// engine keeps.
bool IsReservedIn(const struct stat& folder, const std::string& name) {
    std::lock_guard<std::mutex> guard(g_folderLock);
    for (const ReservedNames& r : g_reserved) {
        if (r.device != folder.st_dev || r.inode != folder.st_ino || name.size() < r.prefix.size()) continue;
        if (SameIgnoringCase(name.substr(0, r.prefix.size()), r.prefix)) return true;
    }
    return false;
}

// Whether `name` in the held folder is one the engine keeps: judged on the
// folder the write reached, so no other name of it gets past.
bool IsReservedName(int folder, const std::string& name) {
    struct stat st;
    return fstat(folder, &st) == 0 && IsReservedIn(st, name);
}

// Whether the file opened as `opened` (OpenedPath) lies under a name the
// engine keeps: judged on what was opened, so no other name of it (another
// case, a link, "..") gets past. A file whose name went meanwhile is
// " (deleted)" after it, which keeps the name's beginning.
bool IsReservedFile(const std::string& opened) {
    const size_t slash = opened.rfind('/');
    if (slash == std::string::npos) return false;
    struct stat st;
    return stat(slash == 0 ? "/" : opened.substr(0, slash).c_str(), &st) == 0 &&
           IsReservedIn(st, opened.substr(slash + 1));
}

}  // namespace

void ConfineScriptFiles(const std::string& folder) {
    std::string canonical = folder.empty() ? std::string() : Canonical(folder);
    // A folder that is not there yet keeps everything out rather than
    // nothing.
    if (!folder.empty() && canonical.empty()) canonical = folder;
    while (canonical.size() > 1 && canonical.back() == '/') canonical.pop_back();
    std::string given = folder.empty() || folder[0] == '/' ? folder : WorkingFolder() + "/" + folder;
    while (given.size() > 1 && given.back() == '/') given.pop_back();
    std::lock_guard<std::mutex> guard(g_folderLock);
    g_folder = canonical;
    g_given = given;
}

std::string ScriptFilesFolder() {
    std::lock_guard<std::mutex> guard(g_folderLock);
    return g_folder;
}

bool InsideScriptFilesFolder(const std::string& path) { return InsideFolder(path, ScriptFilesFolder()); }

bool InsideFolder(const std::string& path, const std::string& folder) {
    return folder.empty() || Below(Canonical(path), folder);
}

// The name is followed from the folder down, as the system would follow it,
// links inside the folder included; it must reach the folder by one of its
// names (the canonical one, or the one it was given by), and the first step
// that leaves the folder ("..", a link to elsewhere) makes it an outside
// name. Nothing outside the folder is looked at: what lies there cannot
// change the answer or the time it takes.
bool NameInsideFolder(const std::string& path, const std::string& folder, std::string* plain) {
    // `plain` may be `path` itself: it is written last.
    if (folder.empty()) {
        if (plain) *plain = path;
        return true;
    }
    std::vector<std::vector<std::string>> names{Components(folder)};
    {
        std::lock_guard<std::mutex> guard(g_folderLock);
        if (folder == g_folder && g_given != folder) names.push_back(Components(g_given));
    }
    const std::string absolute = !path.empty() && path[0] == '/' ? path : WorkingFolder() + "/" + path;
    std::deque<std::string> rest;
    if (!AfterFolder(Components(absolute), names, rest)) return false;
    const size_t depth = names[0].size();
    std::vector<std::string> at = names[0];
    bool real = true;  // every step so far exists, so links are still followed
    int links = 0;
    while (!rest.empty()) {
        std::string part = std::move(rest.front());
        rest.pop_front();
        if (part == "..") {
            if (at.size() == depth) return false;
            at.pop_back();
            continue;
        }
        at.push_back(std::move(part));
        if (!real) continue;
        const std::string here = Joined(at);
        struct stat st;
        if (lstat(here.c_str(), &st) != 0) {
            real = false;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) continue;
        char target[PATH_MAX + 1];
        const ssize_t n = readlink(here.c_str(), target, PATH_MAX);
        if (n <= 0 || ++links > kMaxLinks) return false;
        at.pop_back();
        const std::string link(target, static_cast<size_t>(n));
        std::deque<std::string> inner;
        if (link[0] == '/') {
            if (!AfterFolder(Components(link), names, inner)) return false;
            at = names[0];
        } else {
            const std::vector<std::string> parts = Components(link);
            inner.assign(parts.begin(), parts.end());
        }
        rest.insert(rest.begin(), inner.begin(), inner.end());
    }
    if (at.size() <= depth) return false;
    if (plain) *plain = Joined(at);
    return true;
}

ScriptFile ScriptFile::Open(const std::string& path, uint64_t maxBytes) {
    const std::string folder = ScriptFilesFolder();
    // Checked on the name first, so that nothing outside is even opened
    // (opening some devices does something by itself) and a name outside
    // tells nothing of what lies there.
    if (!NameInsideFolder(path, folder)) return ScriptFile(OutsideFolder, path);
    struct stat st;
    // A folder is no file to read: as good as missing.
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return ScriptFile(NotFound, path);
    if (!S_ISREG(st.st_mode)) return ScriptFile(NotRegular, path);

    ScriptFile file(Opened, path);
    file.m_maxBytes = maxBytes;
    file.m_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.m_fd < 0) {
        file.m_status = NotFound;
        return file;
    }
    // And again on what was opened: the name may have changed meanwhile.
    const std::string opened = OpenedPath(file.m_fd);
    if (fstat(file.m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        file.m_status = NotRegular;
    else if (!folder.empty() && !Below(opened, folder))
        file.m_status = OutsideFolder;
    // The engine's own files are no script's to read: as good as missing.
    else if (IsReservedFile(opened))
        file.m_status = NotFound;
    else if (static_cast<uint64_t>(st.st_size) > maxBytes)
        file.m_status = TooLarge;
    file.m_size = static_cast<uint64_t>(st.st_size);
    if (file.m_status != Opened) {
        close(file.m_fd);
        file.m_fd = -1;
    }
    return file;
}

ScriptFile::ScriptFile(ScriptFile&& other) noexcept
    : m_status(other.m_status), m_path(std::move(other.m_path)), m_maxBytes(other.m_maxBytes),
      m_size(other.m_size), m_fd(other.m_fd), m_out(std::move(other.m_out)), m_charge(std::move(other.m_charge)) {
    other.m_fd = -1;
}

ScriptFile& ScriptFile::operator=(ScriptFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) close(m_fd);
        Abandon();
        m_status = other.m_status;
        m_path = std::move(other.m_path);
        m_maxBytes = other.m_maxBytes;
        m_size = other.m_size;
        m_fd = other.m_fd;
        other.m_fd = -1;
        m_out = std::move(other.m_out);
        m_charge = std::move(other.m_charge);
    }
    return *this;
}

ScriptFile::~ScriptFile() {
    if (m_fd >= 0) close(m_fd);
    Abandon();
}

void ScriptFile::Abandon() {
    if (!m_out) return;
    // The new file goes with its bytes; the name keeps what it held.
    m_out.reset();
    m_charge.reset();
}

std::string ScriptFile::Reason() const {
    const std::string name = "'" + PrintableName(m_path) + "'";
    switch (m_status) {
    case Opened: return std::string();
    case NotFound: return name + " cannot be opened";
    case NotRegular: return name + " is not a regular file";
    case TooLarge: return name + " is larger than the " + std::to_string(m_maxBytes) + " bytes read from such a file";
    case OutsideFolder: return name + " lies outside the script's folder";
    case WriteFailed: return name + " cannot be written";
    case Linked: return name + " is a link, which is not written through";
    case NotOwn: return name + " or a folder on its way belongs to another user";
    case NoRoom:
    case Reserved: return name + " is not written: " + NotWritten(m_status);
    }
    return std::string();
}

std::string ScriptFile::NotWritten(Status status) {
    if (status == NoRoom) return DiskBudget::Script().Refusal();
    if (status == Reserved) return "the engine keeps that name for a file of its own";
    return std::string();
}

std::string ScriptFile::Refusal() const {
    if (m_status != NotFound) return Reason();
    struct stat st;
    if (stat(m_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "'" + PrintableName(m_path) + "' is a folder, not a file";
    return std::string();
}

std::FILE* ScriptFile::TakeStdio() {
    const int fd = TakeDescriptor();
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

int ScriptFile::TakeDescriptor() {
    if (m_fd < 0) return -1;
    // Reads of a regular file never wait; the descriptor blocks as usual.
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

template <class Bytes>
bool ScriptFile::ReadInto(Bytes& bytes) {
    bytes.clear();
    if (m_fd < 0) return false;
    bytes.reserve(static_cast<size_t>(m_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(m_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // A file that grows while it is read still stops at the cap.
        if (bytes.size() + static_cast<size_t>(n) > m_maxBytes) {
            m_status = TooLarge;
            bytes.clear();
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

bool ScriptFile::ReadAll(std::string& bytes) { return ReadInto(bytes); }
bool ScriptFile::ReadAll(std::vector<uint8_t>& bytes) { return ReadInto(bytes); }

template <class Bytes>
bool ScriptFile::ReadNamed(const std::string& path, uint64_t maxBytes, Bytes& bytes, std::string* reason) {
    ScriptFile file = Open(path, maxBytes);
    const bool ok = file.IsOpen() && file.ReadInto(bytes);
    if (!ok && reason) *reason = file.IsOpen() ? "'" + PrintableName(path) + "' cannot be read" : file.Reason();
    return ok;
}

namespace {

// The canonical form of a file that may not exist yet: its folder's, joined
// with its last name. Empty when the folder is not there.
std::string CanonicalTarget(const std::string& path) {
    std::string canonical = Canonical(path);
    if (!canonical.empty()) return canonical;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::string();
    canonical = Canonical(folder);
    if (canonical.empty()) return canonical;
    return canonical == "/" ? "/" + name : canonical + "/" + name;
}

}  // namespace

ScriptFile ScriptFile::Create(const std::string& path) {
    const std::string folder = ScriptFilesFolder();
    // Checked on the name first, so that nothing outside is made or opened
    // and a name outside tells nothing of what lies there.
    if (!NameInsideFolder(path, folder) || (!folder.empty() && !Below(CanonicalTarget(path), folder)))
        return ScriptFile(OutsideFolder, path);
    // The folder is reached level by level, and what the name holds now is
    // only replaced, never opened: a FIFO cannot block and a link leads
    // nowhere. An own file keeps its permissions.
    auto out = std::make_unique<ReplacementFile>(path, 0666, true, false);
    switch (out->Walked()) {
    case WalkResult::Opened: break;
    case WalkResult::Foreign: return ScriptFile(NotOwn, path);
    default: return ScriptFile(NotFound, path);
    }
    if (IsReservedName(out->FolderFd(), out->Name())) return ScriptFile(Reserved, path);
    // What the file costs is counted before it is made, where it goes.
    DiskBudget::FileCharge charge(DiskBudget::Script(), out->FolderFd(), out->Name());
    if (!charge.Begin()) return ScriptFile(NoRoom, path);
    if (!out->Open()) {
        switch (out->Existing()) {
        case ReplacementFile::Link: return ScriptFile(Linked, path);
        case ReplacementFile::NotFile: return ScriptFile(NotRegular, path);
        case ReplacementFile::ForeignFile: return ScriptFile(NotOwn, path);
        default: return ScriptFile(NotFound, path);
        }
    }
    charge.Made(out->Descriptor());
    // And again on what was made: the folder may have changed meanwhile.
    if (!folder.empty() && !Below(OpenedPath(out->Descriptor()), folder)) return ScriptFile(OutsideFolder, path);
    ScriptFile file(Opened, path);
    file.m_out = std::move(out);
    file.m_charge.emplace(std::move(charge));
    return file;
}

bool ScriptFile::Write(const void* bytes, size_t size) {
    if (!m_out || m_status != Opened) return false;
    // In pieces, each taken from the disk budget before it is written, so
    // that a large write stops at the budget and the disk's margin, not past.
    constexpr size_t kPiece = size_t(1) << 20;
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const size_t n = size < kPiece ? size : kPiece;
        if (!m_charge->Grow(n)) {
            m_status = NoRoom;
            return false;
        }
        // What was taken comes back when the file is abandoned.
        if (!m_out->Write(at, n)) {
            m_status = WriteFailed;
            return false;
        }
        at += n;
        size -= n;
    }
    return true;
}

bool ScriptFile::Finish() {
    if (!m_out || m_status != Opened) return false;
    // The ledger then holds the file, and gives back what it holds for the
    // one replaced; a file that replaces one held open needs its whole cost.
    const bool kept = m_charge->Keep([this] { return m_out->Commit(); });
    if (!kept) m_status = m_charge->Refused() ? NoRoom : WriteFailed;
    m_out.reset();
    m_charge.reset();
    return kept;
}

bool ScriptFile::WriteAll(const std::string& path, const void* bytes, size_t size, std::string* reason,
                          Status* status) {
    ScriptFile file = Create(path);
    // A file the disk budget has no room for is refused before a byte of
    // it is written, so the name keeps what it had. What the run wrote
    // there before lends its cost, so only the growth must fit.
    if (file.m_charge && !file.m_charge->Fits(size)) {
        file.Abandon();
        file.m_status = NoRoom;
    }
    bool written = file.Write(bytes, size);
    if (file.m_out) written = file.Finish() && written;
    if (status) *status = file.m_status;
    if (file.m_status == Opened) return true;
    if (reason) *reason = file.Reason();
    return false;
}

bool ScriptFile::ReadAll(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string* reason) {
    return ReadNamed(path, maxBytes, bytes, reason);
}

bool ScriptFile::ReadAll(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes,
                         std::string* reason) {
    return ReadNamed(path, maxBytes, bytes, reason);
}

bool StartsWithUriScheme(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

namespace {

// A path from the root ("/x", "\\\\server\\x") or from a drive ("C:x").
bool IsAbsoluteName(const std::string& name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && SameIgnoringCase(text.substr(0, n), prefix);
}

}  // namespace

bool ClimbsOut(const std::string& name) {
    const std::string n = ToSlashes(name);
    for (size_t pos = 0; pos <= n.size();) {
        size_t end = n.find('/', pos);
        if (end == std::string::npos) end = n.size();
        if (end - pos == 2 && n.compare(pos, 2, "..") == 0) return true;
        pos = end + 1;
    }
    return false;
}

bool IsHttpUrl(const std::string& text) {
    return StartsWithIgnoringCase(text, "http://") || StartsWithIgnoringCase(text, "https://");
}

std::string WebDownloadRefusal(const std::string& url, const char* localName) {
    if (StartsWithUriScheme(url)) {
        if (!IsHttpUrl(url)) return "only http and https URLs are fetched for it";
    } else if (IsAbsoluteName(url)) {
        return "it names a local file";
    } else if (ClimbsOut(url)) {
        return "'..' would climb out of the script's folder";
    }
    const std::string local = localName ? localName : url.substr(url.find_last_of("/\\") + 1);
    if (IsAbsoluteName(local)) return "the local name '" + PrintableName(local) + "' is an absolute path";
    if (ClimbsOut(local)) return "the local name '" + PrintableName(local) + "' would climb out of the cache";
    return std::string();
}
