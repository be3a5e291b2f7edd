// Reads arbitrary bytes as a media file's sound (an MP3 file, or a video's
// sound track, by the first byte), renders some of it, seeks in it and
// renders again, as the players' streams do.
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/AvAudioDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int fd = memfd_create("fuzz-sound", 0);
    if (fd < 0) return 0;
    auto file = std::make_shared<const MediaFile>(fd, "fuzz");
    if (write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) return 0;
    AvAudioDecoder decoder;
    std::string error;
    if (decoder.Open(file, data[0] & 1 ? "avi" : "mp3", error)) {
        std::vector<int16_t> pcm(4096 * 2);
        decoder.Render(pcm.data(), 4096);
        decoder.Seek(decoder.LengthMs() / 2);
        decoder.Render(pcm.data(), 4096);
        decoder.Seek(0);
        decoder.Render(pcm.data(), 1);
    }
    return 0;
}
