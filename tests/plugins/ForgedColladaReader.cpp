// A stand-in for QemColladaReader that answers every document with a forged
// model, as a reader taken over by its document could. The document says
// which (its first word, then a number):
//
//   zeros N        a model of N zero bytes (no model at all)
//   geometries N   a model whose geometry count is N, followed by 32 MiB of
//                  zeros: empty geometries, far fewer than counted
//
// It speaks the reader's protocol (ReaderProtocol.h) on its standard input
// and ends when that closes.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/helper/HelperChannel.h"
#include "plugins/collada/ReaderProtocol.h"

namespace {

int ReceiveDocument() {
    char tag = 0;
    int fd = -1;
    return ReceiveHelperMessage(0, &tag, 1, fd) == 1 ? fd : -1;
}

bool Reply(const ScanReply& reply, int fd) { return SendHelperMessage(0, &reply, sizeof reply, fd); }

// The forged model's bytes in a memory file; its size in `bytes`.
int ForgedModel(const std::string& document, uint64_t& bytes) {
    char kind[32] = {};
    unsigned long long number = 0;
    if (std::sscanf(document.c_str(), "%31s %llu", kind, &number) != 2) return -1;
    const int fd = memfd_create("forged-model", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (std::strcmp(kind, "zeros") == 0) {
        // Sparse: the file costs this process nothing.
        bytes = number;
        return ftruncate(fd, static_cast<off_t>(bytes)) == 0 ? fd : -1;
    }
    // "QEMDAE2", no nodes, no parent indexes, then the geometry count.
    std::string head("QEMDAE2\0", 8);
    const uint64_t counts[3] = {0, 0, number};
    head.append(reinterpret_cast<const char*>(counts), sizeof counts);
    bytes = head.size() + (uint64_t{32} << 20);
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
        pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
        return -1;
    return fd;
}

}  // namespace

int main() {
    for (;;) {
        const int document = ReceiveDocument();
        if (document < 0) return 0;
        char text[128] = {};
        const ssize_t n = pread(document, text, sizeof text - 1, 0);
        close(document);
        ScanReply reply;
        reply.status = kReplyCollada;
        reply.readable = 1;
        const int model = ForgedModel(std::string(text, n > 0 ? static_cast<size_t>(n) : 0), reply.modelBytes);
        if (model < 0 || !Reply(reply, model)) return 1;
        close(model);
    }
}
