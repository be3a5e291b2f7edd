// Reads arbitrary bytes as a MIDI song, renders some of it, starts it again
// and renders again, as a song's stream does, with the media plug-in's code
// linked in (FluidSynth's reader, the tempo floor, the events held back).
#include <vector>

#include "platform/MediaPlugin.h"
#include "platform/PluginAbi.h"

namespace {

void Quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* plugin = static_cast<const QemMediaPlugin*>(qemPluginInterface());
    plugin->SetLog(Quiet);
    QemMediaSong* song = plugin->OpenSong(data, size, "fuzz", 44100, nullptr, 0);
    if (!song) return 0;
    std::vector<int16_t> pcm(4096 * 2);
    plugin->RenderSong(song, pcm.data(), 4096);
    plugin->RestartSong(song);
    plugin->RenderSong(song, pcm.data(), 300);
    plugin->CloseSong(song);
    return 0;
}
