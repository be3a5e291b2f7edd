/*
 * Opens zip archives with minizip's stdio functions, changing only how the archive is opened and,
 * for a caller's FILE, closed: a path goes through OpenRegularStdioFile, and a given FILE becomes
 * the handle and stays open.
 */
#include "engine/ZipArchive.h"

#include "platform/FileSystem.h"

namespace {

voidpf ZCALLBACK OpenRegular(voidpf, const void* path, int mode) {
    // Any mode but plain reading answers null, so unzOpen2_64 fails.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return OpenRegularStdioFile(static_cast<const char*>(path));
}

// The "name" handed to unzOpen2_64 is the open file itself.
voidpf ZCALLBACK TakeOpenFile(voidpf, const void* file, int) { return const_cast<void*>(file); }

// Reports a successful close while leaving the file open.
int ZCALLBACK LeaveOpen(voidpf, voidpf) { return 0; }

}  // namespace

unzFile OpenZipArchive(const std::string& path) {
    // minizip's own stdio functions, but for the open.
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenRegular;
    return unzOpen2_64(path.c_str(), &functions);
}

unzFile OpenZipArchive(std::FILE* file) {
    if (!file) return nullptr;
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = TakeOpenFile;
    // Otherwise unzClose would close the caller's file.
    functions.zclose_file = LeaveOpen;
    return unzOpen2_64(file, &functions);
}
