// Reads arbitrary bytes as a media file's sound (an MP3 file, or a video's
// sound track, by the first byte), renders some of it, seeks in it and
// renders again, as the players' streams do, with the media plug-in's code
// linked in.
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "platform/MediaPlugin.h"
#include "platform/PluginAbi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int fd = memfd_create("fuzz-sound", 0);
    if (fd < 0) return 0;
    const auto* plugin = static_cast<const QemMediaPlugin*>(qemPluginInterface());
    QemMediaSound* sound = nullptr;
    if (write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1))
        sound = plugin->OpenSound(fd, data[0] & 1 ? "avi" : "mp3", "fuzz", 44100, nullptr, 0);
    if (sound) {
        std::vector<int16_t> pcm(4096 * 2);
        plugin->RenderSound(sound, pcm.data(), 4096);
        plugin->SeekSound(sound, plugin->SoundLengthMs(sound) / 2);
        plugin->RenderSound(sound, pcm.data(), 4096);
        plugin->SeekSound(sound, 0);
        plugin->RenderSound(sound, pcm.data(), 1);
        plugin->CloseSound(sound);
    }
    close(fd);
    return 0;
}
