/*
 * Writes zip archives through minizip, and writes or reads whole files. Each member opens an
 * entry, writes its data, then each piece's bytes followed by its run of zeros, and closes the
 * entry. After the first failure ok stays false and no further writes are made, but the archive is
 * still closed.
 */
#include "support/ZipWriter.h"

#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

namespace qemtest {

bool WriteZip(const std::string& path, const std::vector<ZipMember>& members, bool store) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const ZipMember& m : members) {
        zip_fileinfo info = {};
        // store picks method 0 (no compression) at level 0; otherwise deflate at the default
        // level.
        ok = ok && zipOpenNewFileInZip64(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         store ? 0 : Z_DEFLATED, store ? 0 : Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, m.data.data(), static_cast<unsigned>(m.data.size())) == ZIP_OK;
        // A static 1 MiB buffer of zeros, built once and shared by every call.
        static const std::string zeros(size_t(1) << 20, '\0');
        for (const ZipPiece& piece : m.more) {
            ok = ok && zipWriteInFileInZip(zip, piece.bytes.data(), static_cast<unsigned>(piece.bytes.size())) == ZIP_OK;
            // Zeros go out in writes of at most 1 MiB, so 2.5 MiB of zeros takes three writes (1,
            // 1 and 0.5 MiB), keeping each length within unsigned.
            for (uint64_t left = piece.zeros; ok && left > 0;) {
                const unsigned n = static_cast<unsigned>(left < zeros.size() ? left : zeros.size());
                ok = zipWriteInFileInZip(zip, zeros.data(), n) == ZIP_OK;
                left -= n;
            }
        }
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose runs even after a failure; the result is true only if it and every earlier step
    // succeeded.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Gives an empty string when the file cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qemtest
