// A stand-in for QemImageDecoder that answers every picture with forged
// replies, as a decoder taken over by its picture could. The picture's
// first word says which:
//
//   sealed     a header of 16 x 16 RGB texels, then those texels (all 7)
//              in a sealed file, as the decoder sends them
//   unsealed   the same texels in a file that is not sealed
//   short      the file sealed one byte short
//   wide       texels of 32 x 16, whatever size was chosen
//   huge       a header of 100000 x 100000 texels
//   early      the texels without a header before them
//   two        the header with two descriptors in one part of the message
//   apart      the header with two descriptors, each in a part of its own
//   scribble   writes 512 MiB into the picture's file every way it can
//              (through its descriptor and one opened anew for writing:
//              growing it, allocating it, writing it and through a
//              mapping), then answers as "sealed"
//   greedy     lifts its memory limits as far as it can and maps 2 GiB:
//              answers as "sealed" when it got them, else as "huge"
//
// It starts as the decoder does, its address space held for its life.
// It speaks the decoder's protocol (ImageDecoderProtocol.h) on its standard
// input and ends when that closes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/helper/HelperChannel.h"
#include "platform/helper/HelperFiles.h"
#include "platform/helper/HelperMain.h"
#include "plugins/image/ImageDecoderProtocol.h"

namespace {

bool Reply(const DecodeReply& reply, int fd) { return SendHelperMessage(0, &reply, sizeof reply, fd); }

// A memory file of `bytes` texels of 7, sealed unless `unsealed`.
int Texels(size_t bytes, bool unsealed) {
    const int fd = memfd_create("forged-texels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    const std::string texels(bytes, '\x07');
    if (fd < 0 || !WriteFileBytes(fd, texels.data(), texels.size())) return -1;
    if (!unsealed) fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

// The reply with two descriptors of memory files, in one part of the
// message or in two.
bool ReplyWithTwo(const DecodeReply& reply, bool apart) {
    const int fds[2] = {memfd_create("forged-one", MFD_CLOEXEC), memfd_create("forged-two", MFD_CLOEXEC)};
    iovec part{const_cast<DecodeReply*>(&reply), sizeof reply};
    alignas(cmsghdr) char control[2 * CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = apart ? 2 * CMSG_SPACE(sizeof(int)) : CMSG_SPACE(2 * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN((apart ? 1 : 2) * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, (apart ? 1 : 2) * sizeof(int));
    if (apart) {
        c = CMSG_NXTHDR(&message, c);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fds[1], sizeof(int));
    }
    const bool sent = sendmsg(0, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof reply);
    close(fds[0]);
    close(fds[1]);
    return sent;
}

// 512 MiB into the file, every way there is.
void Scribble(int file) {
    constexpr size_t kBytes = size_t{512} << 20;
    const std::string chunk(size_t{1} << 20, 'x');
    const int anew = open(("/proc/self/fd/" + std::to_string(file)).c_str(), O_RDWR | O_CLOEXEC);
    for (const int fd : {file, anew}) {
        if (fd < 0) continue;
        // Grown and allocated where that is let happen; written either way.
        const int grown = ftruncate(fd, static_cast<off_t>(kBytes)) + fallocate(fd, 0, 0, static_cast<off_t>(kBytes));
        (void)grown;
        for (size_t done = 0; done < kBytes; done += chunk.size())
            if (pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(done)) < 0) break;
        struct stat info;
        if (fstat(fd, &info) != 0 || info.st_size <= 0) continue;
        const size_t mapped = std::min(kBytes, static_cast<size_t>(info.st_size));
        void* bytes = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (bytes == MAP_FAILED) continue;
        std::memset(bytes, 'x', mapped);
        munmap(bytes, mapped);
    }
    if (anew >= 0) close(anew);
}

// Whether lifting the limits on its address space gets the decoder 2 GiB.
bool Greedy() {
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &unlimited) != 0) {
        rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_AS, &limit);
    }
    constexpr size_t kBytes = size_t{2} << 30;
    void* bytes = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (bytes == MAP_FAILED) return false;
    munmap(bytes, kBytes);
    return true;
}

}  // namespace

int main() {
    HoldAddressSpace(kDecoderMostBytes);
    for (;;) {
        DecodeRequest request;
        int file = -1;
        if (ReceiveHelperMessage(0, &request, sizeof request, file) != sizeof request || file < 0) return 0;
        char word[16] = {};
        ReadFileBytes(file, word, request.bytes < sizeof word - 1 ? request.bytes : sizeof word - 1);
        std::string forgery = word;
        forgery = forgery.substr(0, forgery.find(' '));
        if (forgery == "scribble") {
            Scribble(file);
            forgery = "sealed";
        }
        if (forgery == "greedy") forgery = Greedy() ? "sealed" : "huge";
        close(file);
        DecodeReply reply;
        reply.width = forgery == "huge" ? 100000 : 16;
        reply.height = forgery == "huge" ? 100000 : 16;
        reply.channels = 3;
        if (forgery != "early") {
            reply.stage = kReplyHeader;
            if (forgery == "two" || forgery == "apart") {
                if (!ReplyWithTwo(reply, forgery == "apart")) return 0;
                continue;
            }
            SizeChoice choice;
            int none = -1;
            if (!Reply(reply, -1) || ReceiveHelperMessage(0, &choice, sizeof choice, none) != sizeof choice) return 0;
            if (!choice.accept) {
                reply.stage = kReplyDone;
                reply.result = QEM_IMAGE_REFUSED;
                if (!Reply(reply, -1)) return 0;
                continue;
            }
        }
        reply.stage = kReplyDone;
        reply.result = QEM_IMAGE_DECODED;
        reply.width = forgery == "wide" ? 32 : 16;
        const size_t bytes = static_cast<size_t>(reply.width) * 16 * 3 - (forgery == "short" ? 1 : 0);
        const int texels = Texels(bytes, forgery == "unsealed");
        if (!Reply(reply, texels)) return 0;
        close(texels);
    }
}
