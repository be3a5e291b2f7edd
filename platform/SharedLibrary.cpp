#include "SharedLibrary.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr uint64_t kPastAnyFile = UINT64_MAX;

// The end of what the program headers of the ELF file `fd` declare: the
// headers themselves and every segment's bytes in the file. 0 when the
// headers are of another size (the loader refuses those itself).
template <class Header, class ProgramHeader>
uint64_t DeclaredEnd(int fd, const unsigned char* bytes) {
    Header header;
    std::memcpy(&header, bytes, sizeof header);
    if (header.e_phentsize != sizeof(ProgramHeader)) return 0;
    const uint64_t tableSize = uint64_t{header.e_phnum} * sizeof(ProgramHeader);
    const uint64_t tableEnd = header.e_phoff + tableSize;
    if (tableEnd < header.e_phoff) return kPastAnyFile;
    std::vector<ProgramHeader> table(header.e_phnum);
    if (pread(fd, table.data(), tableSize, static_cast<off_t>(header.e_phoff)) != static_cast<ssize_t>(tableSize))
        return tableEnd;  // the table itself is cut
    uint64_t end = tableEnd;
    for (const ProgramHeader& segment : table) {
        const uint64_t segmentEnd = uint64_t{segment.p_offset} + segment.p_filesz;
        if (segmentEnd < segment.p_offset) return kPastAnyFile;
        end = std::max(end, segmentEnd);
    }
    return end;
}

}  // namespace

// The loader maps segments whatever the file's size, and a page of a
// segment past the end of a cut file (an install or an update that did not
// finish) kills the process with SIGBUS when it is first touched, long
// after the library seemed to load.
std::string ElfFileCutShort(const std::string& path) {
    // Not kept waiting by a FIFO: what is no regular file is the loader's.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st {};
    unsigned char header[sizeof(Elf64_Ehdr)] = {};
    const ssize_t got = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? pread(fd, header, sizeof header, 0) : -1;
    uint64_t end = 0;
    if (got >= SELFMAG && std::memcmp(header, ELFMAG, SELFMAG) == 0) {
        const bool wide = header[EI_CLASS] == ELFCLASS64;
        if (got < static_cast<ssize_t>(wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr)))
            end = kPastAnyFile;
        else
            end = wide ? DeclaredEnd<Elf64_Ehdr, Elf64_Phdr>(fd, header) : DeclaredEnd<Elf32_Ehdr, Elf32_Phdr>(fd, header);
    }
    close(fd);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (end <= size) return {};
    return "cut short: " + std::to_string(size) + " bytes of the " +
           (end == kPastAnyFile ? std::string("more") : std::to_string(end)) + " its header declares";
}

void* SharedLibrary::Open(const std::string& path, std::string* error) {
    // A name without a '/' would be searched in the library path; the file
    // meant is always the one named.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    const std::string cut = ElfFileCutShort(file);
    if (!cut.empty()) {
        if (error) *error = cut;
        return nullptr;
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* reason = dlerror();
        *error = reason ? reason : "";
    }
    return handle;
}

std::string UntrustedLibraryReason(const std::string& path, std::string* realPath) {
    realPath->clear();
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    const std::string real = resolved;
    free(resolved);
    const uid_t user = geteuid();
    const auto trustedOwner = [user](const struct stat& st) { return st.st_uid == user || st.st_uid == 0; };
    struct stat st {};
    if (lstat(real.c_str(), &st) != 0) return {};
    if (!trustedOwner(st)) return "'" + real + "' belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "others may write '" + real + "'";
    // Every folder up to the root: another user who may rename or replace
    // an entry of one could put other code under the same name. A sticky
    // folder lets no one but an entry's owner rename it, so one above the
    // file's own folder is safe; the file's own folder must be closed.
    bool ownFolder = true;
    for (std::string folder = real.substr(0, real.rfind('/'));; folder = folder.substr(0, folder.rfind('/'))) {
        const std::string shown = folder.empty() ? "/" : folder;
        if (lstat(shown.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "'" + shown + "' cannot be checked";
        if (!trustedOwner(st)) return "the folder '" + shown + "' belongs to another user";
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && (ownFolder || !(st.st_mode & S_ISVTX)))
            return "others may write the folder '" + shown + "'";
        ownFolder = false;
        if (folder.empty()) break;
    }
    *realPath = real;
    return {};
}

void* SharedLibrary::OpenTrusted(const std::string& path, std::string* refusal, std::string* error) {
    std::string real;
    const std::string reason = UntrustedLibraryReason(path, &real);
    if (!reason.empty()) {
        if (refusal) *refusal = reason;
        return nullptr;
    }
    if (refusal) refusal->clear();
    if (real.empty()) {
        // Missing or unreadable: the name is never handed to the loader, so
        // nothing that appears under it meanwhile is loaded.
        if (error) *error = std::strerror(errno ? errno : ENOENT);
        return nullptr;
    }
    return Open(real, error);
}

void* SharedLibrary::OpenImage(const void* bytes, size_t size, const std::string& name, std::string* error) {
    const auto fail = [error](const std::string& reason) -> void* {
        if (error) *error = reason;
        return nullptr;
    };
    int fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return fail(std::string("no memory file: ") + std::strerror(errno));
    const char* at = static_cast<const char*>(bytes);
    for (size_t left = size; left > 0;) {
        const ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return fail(std::string("cannot fill a memory file: ") + std::strerror(errno));
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        close(fd);
        return fail(std::string("cannot seal a memory file: ") + std::strerror(errno));
    }
    // The loader knows a library by the name it was opened with: when one
    // opened earlier through a descriptor of this number is still loaded,
    // its name would answer for this one, so another number is taken.
    std::vector<int> extra;
    auto pathOf = [](int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); };
    for (int tries = 0; tries < 64; ++tries) {
        void* loaded = dlopen(pathOf(fd).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!loaded) break;
        dlclose(loaded);
        const int other = fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
        if (other < 0) break;
        extra.push_back(fd);
        fd = other;
    }
    void* handle = dlopen(pathOf(fd).c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string reason;
    if (!handle) {
        const char* why = dlerror();
        reason = why ? why : "cannot be loaded";
    }
    // The mapping holds the memory; no descriptor is needed any more.
    close(fd);
    for (int d : extra) close(d);
    return handle ? handle : fail(reason);
}

void* SharedLibrary::Symbol(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

void SharedLibrary::Close(void* handle) {
    if (handle) dlclose(handle);
}

bool SharedLibrary::IsLoaded(const std::string& path) {
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);  // NOLOAD still counts a reference
    return true;
}

std::string SharedLibrary::FolderOf(const void* address) {
    Dl_info info = {};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    // The program itself is named as it was started, perhaps relative to
    // the folder it was started in.
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, error);
    if (error || !file.has_parent_path()) return {};
    std::string folder = file.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

int ProbeFileForReading(const std::string& path) {
    // Only asks: a FIFO swapped in under the name must not keep it waiting.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno ? errno : ENOENT;
    close(fd);
    return 0;
}
