// The media plug-in's songs as the engine meets them: QemMedia.so loaded
// with dlopen and asked through its table, its libraries' messages taken
// through the table's log. And the rate limit those messages pass.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MediaPlugin.h"
#include "platform/PluginAbi.h"
#include "plugins/media/LibraryLog.h"
#include "support/MediaFiles.h"

namespace {

using namespace qemtest;

constexpr int kRate = 44100;

std::mutex g_logLock;
std::string g_log;

void Capture(const char* text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log += text;
}

std::string TakeLog() {
    std::lock_guard<std::mutex> guard(g_logLock);
    std::string log;
    log.swap(g_log);
    return log;
}

// Loaded once for the program, as the engine keeps it.
const QemMediaPlugin* ThePlugin() {
    static const QemMediaPlugin* plugin = [] {
        void* handle = dlopen(QEM_MEDIA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        const auto table =
            handle ? reinterpret_cast<QemPluginInterfaceFunction>(dlsym(handle, "qemPluginInterface")) : nullptr;
        const auto* p = table ? static_cast<const QemMediaPlugin*>(table()) : nullptr;
        if (p) p->SetLog(Capture);
        return p;
    }();
    return plugin;
}

// A song rendered as a stream asks for it: its length (at most `limit`)
// and its loudest sample.
struct Played {
    double seconds = 0;
    bool ended = false;
    int peak = 0;
};

Played Play(const std::string& bytes, double limit) {
    const QemMediaPlugin* plugin = ThePlugin();
    Played played;
    char error[256] = {};
    QemMediaSong* song = plugin->OpenSong(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "song",
                                          kRate, error, sizeof error);
    EXPECT_NE(song, nullptr) << error;
    if (!song) return played;
    constexpr size_t kChunk = 2048;
    std::vector<int16_t> pcm(kChunk * 2);
    size_t frames = 0;
    while (!played.ended && frames < limit * kRate) {
        const size_t n = plugin->RenderSong(song, pcm.data(), kChunk);
        frames += n;
        for (size_t i = 0; i < n * 2; ++i) played.peak = std::max(played.peak, std::abs(int(pcm[i])));
        played.ended = n < kChunk;
    }
    plugin->CloseSong(song);
    played.seconds = double(frames) / kRate;
    return played;
}

}  // namespace

// Whatever a song asks, the synthesizer never has more to do in a block
// than it can take, so it has nothing to say: a tempo below the floor
// (20,000 microseconds a beat) plays at the floor, and events that fall due
// together are spread over the blocks. Real tempos are left alone.
TEST(MediaPluginSongs, FloodsPlayQuietlyAtATempoTheSynthesizerTakes) {
    ASSERT_NE(ThePlugin(), nullptr) << dlerror();
    // Seconds the song lasts; 0: still playing after 4 s.
    const std::map<std::string, double> lengths = {
        {"tempo 0", 40000 / 480.0 * 0.02}, {"tempo 1", 40000 / 480.0 * 0.02}, {"16 MiB at delta 0", 0},
        {"changes at delta 0", 0},         {"sequencer", 2.0}};
    std::vector<NamedSong> songs = HostileSongs();
    songs.push_back({"sequencer", SequencerSongBytes()});
    TakeLog();
    for (const NamedSong& song : songs) {
        SCOPED_TRACE(song.name);
        ASSERT_EQ(lengths.count(song.name), 1u);
        const double length = lengths.at(song.name);
        const Played played = Play(song.bytes, 4);
        EXPECT_EQ(played.ended, length > 0);
        // The song's last note sounds to the end of its block.
        if (length > 0) {
            EXPECT_NEAR(played.seconds, length, 0.01);
        }
        EXPECT_GT(played.peak, 1000);
        EXPECT_EQ(TakeLog(), "");
    }
}

TEST(MediaPluginSongs, AFloodOfMessagesIsCutToAFewLinesAndACount) {
    LibraryLog log;
    log.SetWriter(Capture);
    TakeLog();
    const LibraryLog::Clock::time_point start = LibraryLog::Clock::now();
    for (int i = 0; i < 1000; ++i) log.Line("Lib", "full", start);
    for (int i = 0; i < 1000; ++i) log.Line("Lib", "voice " + std::to_string(i), start + std::chrono::seconds(9));
    EXPECT_EQ(TakeLog(),
              "Lib: full\nLib: full\nLib: full\n"
              "Lib: voice 0\nLib: voice 1\nLib: voice 2\nLib: voice 3\nLib: voice 4\nLib: voice 5\nLib: voice 6\n");
    // The next window starts with the count of the last one.
    log.Line("Lib", "full", start + LibraryLog::kWindow);
    EXPECT_EQ(TakeLog(), "Lib: 1990 more messages not shown\nLib: full\n");
    log.Line("Lib", "full", start + LibraryLog::kWindow);
    log.Line("Lib", "full", start + LibraryLog::kWindow);
    log.Line("Lib", "full", start + LibraryLog::kWindow);
    log.Flush();
    EXPECT_EQ(TakeLog(), "Lib: full\nLib: full\nLib: 1 more message not shown\n");
    log.Flush();
    EXPECT_EQ(TakeLog(), "");
}
