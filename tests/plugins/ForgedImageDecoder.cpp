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
//
// It speaks the decoder's protocol (ImageDecoderProtocol.h) on its standard
// input and ends when that closes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/helper/HelperChannel.h"
#include "platform/helper/HelperFiles.h"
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

}  // namespace

int main() {
    for (;;) {
        DecodeRequest request;
        int file = -1;
        if (ReceiveHelperMessage(0, &request, sizeof request, file) != sizeof request || file < 0) return 0;
        char word[16] = {};
        ReadFileBytes(file, word, request.bytes < sizeof word - 1 ? request.bytes : sizeof word - 1);
        close(file);
        std::string forgery = word;
        forgery = forgery.substr(0, forgery.find(' '));
        DecodeReply reply;
        reply.width = forgery == "huge" ? 100000 : 16;
        reply.height = forgery == "huge" ? 100000 : 16;
        reply.channels = 3;
        if (forgery != "early") {
            reply.stage = kReplyHeader;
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
