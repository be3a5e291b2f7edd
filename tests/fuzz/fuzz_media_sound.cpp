// Reads arbitrary bytes as a media file's sound (MP3, or any file libav
// opens), renders some of it, seeks in it and renders again, as the MP3
// player's stream does.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/AvAudioDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int fd = memfd_create("fuzz-sound", 0);
    if (fd < 0) return 0;
    if (write(fd, data, size) == static_cast<ssize_t>(size)) {
        AvAudioDecoder decoder;
        std::string error;
        if (decoder.Open("/proc/self/fd/" + std::to_string(fd), error)) {
            std::vector<int16_t> pcm(4096 * 2);
            decoder.Render(pcm.data(), 4096);
            decoder.Seek(decoder.LengthMs() / 2);
            decoder.Render(pcm.data(), 4096);
            decoder.Seek(0);
            decoder.Render(pcm.data(), 1);
        }
    }
    close(fd);
    return 0;
}
