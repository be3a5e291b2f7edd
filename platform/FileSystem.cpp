#include "platform/FileSystem.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/FolderWalk.h"

namespace fs = std::filesystem;

std::string TempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string folder = (env && *env) ? env : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string ToSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

void MakeFolders(const std::string& path) {
    const std::string p = ToSlashes(path);
    const size_t last = p.rfind('/');
    if (last == std::string::npos || last == 0) return;
    WalkRules rules;
    rules.makeMissing = true;
    HeldFolder made;
    WalkToFolder(p.substr(0, last), made, rules);
}

bool EraseFolder(const std::string& folder) {
    if (folder.size() < 2) return false;
    std::string p = ToSlashes(folder);
    // Without the trailing separator a link named as the folder is removed
    // as a link instead of being followed.
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    HeldFolder parent;
    std::string name;
    if (WalkToParent(p, parent, name) != WalkResult::Opened) return true;
    const int fd = openat(parent.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        unlinkat(parent.Fd(), name.c_str(), 0);  // a link, or a file, goes as it is
        return true;
    }
    // A folder without write permission keeps its entries: the owner gets
    // it first.
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid()) fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    EmptyFolderAt(fd);
    close(fd);
    unlinkat(parent.Fd(), name.c_str(), AT_REMOVEDIR);
    return true;
}

bool IsOwnFolder(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int OpenRegularFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO without a writer, or some devices, would
    // otherwise wait for ever. What was opened is judged, not the name.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    // Reads of a regular file never wait; the descriptor blocks as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenRegularStdioFile(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

namespace {

class DescriptorInput : public std::istream {
public:
    explicit DescriptorInput(int fd) : std::istream(nullptr), m_buffer(fd, std::ios::in | std::ios::binary) {
        rdbuf(&m_buffer);
    }
    bool IsOpen() const { return m_buffer.is_open(); }

private:
    __gnu_cxx::stdio_filebuf<char> m_buffer;  // closes the descriptor
};

}  // namespace

std::unique_ptr<std::istream> StdioStream(std::FILE* file) {
    if (!file) return nullptr;
    // The stream reads the descriptor itself, past stdio's buffer: it gets
    // a descriptor of its own, at the start of the file.
    const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    if (fd < 0) return nullptr;
    lseek(fd, 0, SEEK_SET);
    std::unique_ptr<DescriptorInput> in(new DescriptorInput(fd));
    if (!in->IsOpen()) {
        close(fd);
        return nullptr;
    }
    return in;
}

std::string WorkingFolder() {
    std::error_code error;
    const std::filesystem::path p = std::filesystem::current_path(error);
    return error ? std::string() : p.string();
}

bool ChangeWorkingFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::current_path(ToSlashes(folder), error);
    return !error;
}
