// The image plug-in as the engine meets it: loaded with dlopen, each
// picture decoded in the plug-in's decoder process. A decoder that ends
// while it decodes costs that picture and nothing more, and the plug-in
// takes nothing from a decoder that lies.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/PluginAbi.h"
#include "scene/ImagePlugin.h"
#include "support/ChildProcesses.h"
#include "support/ImageFiles.h"
#include "support/PictureFiles.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

const QemImagePlugin* OpenPlugin(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    const auto version = reinterpret_cast<QemPluginAbiVersionFunction>(dlsym(handle, "qemPluginAbiVersion"));
    const auto table = reinterpret_cast<QemPluginInterfaceFunction>(dlsym(handle, "qemPluginInterface"));
    if (!version || !table || version() != QEM_IMAGE_PLUGIN_ABI_VERSION) return nullptr;
    return static_cast<const QemImagePlugin*>(table());
}

std::vector<pid_t> Decoders() { return ChildProcesses(getpid(), "QemImageDecoder"); }

// The descriptors this process holds open.
int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The memory this process's memory files hold (those named `name`, or
// all), in bytes.
int64_t MemoryFileBytes(const std::string& name = "") {
    int64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || target.rfind("/memfd:" + name, 0) != 0) continue;
        struct stat info;
        if (stat(entry.path().c_str(), &info) == 0) bytes += static_cast<int64_t>(info.st_blocks) * 512;
    }
    return bytes;
}

struct Decoded {
    uint8_t* texels = nullptr;
    int32_t width = 0, height = 0, channels = 0, result = -1;
    Decoded(const QemImagePlugin& plugin, int32_t kind, const std::string& bytes, const QemImageRequest* request) {
        texels = plugin.Decode(kind, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), request, &width,
                               &height, &channels, &result);
    }
    ~Decoded() { std::free(texels); }
};

const std::string& GoodPng() {
    static const std::string png = PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80));
    return png;
}

// A decode asked for at 16 x 16 whose decoder gets the signal as soon as it
// decodes the texels: at the first look at the stop request after the size
// was chosen.
struct SignalWhileDecoding {
    int signal;
    bool chosen = false;
    pid_t decoder = -1;

    static int32_t Choose(void* context, int32_t, int32_t, int32_t, int64_t, QemImageTarget* target) {
        static_cast<SignalWhileDecoding*>(context)->chosen = true;
        *target = QemImageTarget{16, 16, 0, 0};
        return 1;
    }
    static int32_t Stop(void* context) {
        auto& s = *static_cast<SignalWhileDecoding*>(context);
        if (s.chosen && s.decoder < 0) {
            const std::vector<pid_t> decoders = Decoders();
            s.decoder = decoders.size() == 1 ? decoders[0] : 0;
            if (s.decoder > 0) kill(s.decoder, s.signal);
        }
        return 0;
    }
};

// A decoder killed, crashed, past its processor time or stopped while it
// decodes: the picture fails with the reason, the decoder is ended and
// reaped, and the next picture starts another.
TEST(ImagePlugin, ADecoderEndedWhileItDecodesCostsOnePicture) {
    const QemImagePlugin* plugin = OpenPlugin(QEM_IMAGE_PLUGIN);
    ASSERT_NE(plugin, nullptr) << dlerror();
    // 8192 x 4096 texels to inflate: a tenth of a second of work, far more
    // than the signal takes to come.
    const std::string slow = UniformPngBytes(8192, 4096, 1, 0);
    const struct {
        int signal;
        int32_t result;
    } cases[] = {
        {SIGKILL, QEM_IMAGE_DECODER_ENDED},
        {SIGSEGV, QEM_IMAGE_DECODER_ENDED},
        {SIGXCPU, QEM_IMAGE_TOO_SLOW},
        // Never answers: the wait for a texture of 16 x 16 texels (and a
        // picture of 32 Mi) ends.
        {SIGSTOP, QEM_IMAGE_TOO_SLOW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        SignalWhileDecoding signalling{c.signal};
        const QemImageRequest request{SignalWhileDecoding::Choose, SignalWhileDecoding::Stop, &signalling};
        {
            const Decoded failed(*plugin, QEM_IMAGE_PNG, slow, &request);
            EXPECT_EQ(failed.texels, nullptr);
            EXPECT_EQ(failed.result, c.result);
        }
        ASSERT_GT(signalling.decoder, 0);
        EXPECT_EQ(kill(signalling.decoder, 0), -1);
        EXPECT_EQ(errno, ESRCH);
        const Decoded good(*plugin, QEM_IMAGE_PNG, GoodPng(), nullptr);
        ASSERT_NE(good.texels, nullptr);
        EXPECT_EQ(good.width, 16);
        EXPECT_EQ(good.texels[0], 0x80);
        const std::vector<pid_t> decoders = Decoders();
        ASSERT_EQ(decoders.size(), 1u);
        EXPECT_NE(decoders[0], signalling.decoder);
    }
}

// What the decoder may hold is held by a limit it cannot raise: its hard
// limit on its address space, set as it starts, with no capability left
// to lift it (root's included) and none to gain.
TEST(ImagePlugin, TheDecoderCannotRaiseItsMemoryLimit) {
    const QemImagePlugin* plugin = OpenPlugin(QEM_IMAGE_PLUGIN);
    ASSERT_NE(plugin, nullptr) << dlerror();
    const Decoded good(*plugin, QEM_IMAGE_PNG, GoodPng(), nullptr);
    ASSERT_NE(good.texels, nullptr);
    const std::vector<pid_t> decoders = Decoders();
    ASSERT_EQ(decoders.size(), 1u);
    const std::string proc = "/proc/" + std::to_string(decoders[0]);
    std::ifstream limits(proc + "/limits");
    std::string line, hard = "?";
    while (std::getline(limits, line))
        if (line.rfind("Max address space", 0) == 0) {
            std::istringstream words(line.substr(17));
            std::string soft;
            words >> soft >> hard;
        }
    EXPECT_NE(hard, "unlimited");
    EXPECT_NE(hard, "?");
    std::ifstream status(proc + "/status");
    std::map<std::string, std::string> fields;
    while (std::getline(status, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream value(line.substr(colon + 1));
        value >> fields[line.substr(0, colon)];
    }
    EXPECT_EQ(fields["CapEff"], "0000000000000000");
    EXPECT_EQ(fields["CapPrm"], "0000000000000000");
    EXPECT_EQ(fields["NoNewPrivs"], "1");
}

// A JPEG's scans are counted before any is decoded. Progressive pictures
// as encoders write them decode, Huffman-coded ones of many scans too (an
// empty band of blocks costs a scan next to nothing), and arithmetic-coded
// ones of more scans than an encoder's progression are refused.
TEST(ImagePlugin, ProgressiveJpegsAreHeldToTheScansAnEncoderWrites) {
    const QemImagePlugin* plugin = OpenPlugin(QEM_IMAGE_PLUGIN);
    ASSERT_NE(plugin, nullptr) << dlerror();
    std::vector<uint8_t> grey(256 * 256);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 256 + i / 256 * 3);
    const struct {
        const char* what;
        int scans;
        bool arithmetic;
        int32_t result;
    } cases[] = {
        {"baseline", 0, false, QEM_IMAGE_DECODED},
        {"baseline, arithmetic-coded", 0, true, QEM_IMAGE_DECODED},
        {"64 scans", 64, false, QEM_IMAGE_DECODED},
        {"20 scans, arithmetic-coded", 20, true, QEM_IMAGE_DECODED},
        {"21 scans, arithmetic-coded", 21, true, QEM_IMAGE_TOO_COSTLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded decoded(*plugin, QEM_IMAGE_JPEG, JpegBytes(256, 256, 1, grey, c.scans, c.arithmetic), nullptr);
        EXPECT_EQ(decoded.result, c.result);
        if (c.result == QEM_IMAGE_DECODED) {
            ASSERT_NE(decoded.texels, nullptr);
            EXPECT_EQ(decoded.width, 256);
            EXPECT_NEAR(decoded.texels[3 * (256 * 100 + 100)], grey[256 * 100 + 100], 8);
        }
    }
}

// What the decoder must hold whatever size is chosen, as the engine is told
// it before any texel is decoded: a TIFF strip of every plane at once, and
// the whole strip of a codec that decodes whole strips, but only the rows
// of one that decodes as far as it is asked.
TEST(ImagePlugin, TheDecoderTellsWhatItHoldsBeforeItDecodes) {
    const QemImagePlugin* plugin = OpenPlugin(QEM_IMAGE_PLUGIN);
    ASSERT_NE(plugin, nullptr) << dlerror();
    constexpr int64_t kMb = int64_t{1} << 20;
    const struct {
        const char* what;
        std::string tiff;
        int64_t least, most;
    } cases[] = {
        // Four planes of 32 MiB: 16-bit samples of 4096 x 4096.
        {"planes", PlanarTiff(4096, 4096), 128 * kMb, 512 * kMb},
        // WebP decodes a strip of 48 MiB at once.
        {"a WebP strip", OneStripTiff(4096, 4096, 50001, "not decoded"), 48 * kMb, 512 * kMb},
        {"a deflate strip", OneStripTiff(4096, 4096, 8, "not decoded"), 0, 16 * kMb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t held = -1;
        const QemImageRequest request{
            [](void* context, int32_t, int32_t, int32_t, int64_t heldBytes, QemImageTarget*) {
                *static_cast<int64_t*>(context) = heldBytes;
                return 0;
            },
            nullptr, &held};
        const Decoded refused(*plugin, QEM_IMAGE_TIFF, c.tiff, &request);
        EXPECT_EQ(refused.result, QEM_IMAGE_REFUSED);
        EXPECT_GE(held, c.least);
        EXPECT_LE(held, c.most);
    }
}

// The file of a large picture is let go once a second has passed without
// another, as the decoder lets its own buffers go.
TEST(ImagePlugin, TheFileOfALargePictureGoesAfterIt) {
    const QemImagePlugin* plugin = OpenPlugin(QEM_IMAGE_PLUGIN);
    ASSERT_NE(plugin, nullptr) << dlerror();
    // 18 MB of uncompressed texels, read in the decoder's time.
    const std::string large = TiffBytes(3000, 2000, 3, std::vector<uint8_t>(3000 * 2000 * 3, 0x40));
    int64_t whileDecoding = -1;
    const QemImageRequest request{
        [](void* context, int32_t, int32_t, int32_t, int64_t, QemImageTarget* target) {
            *static_cast<int64_t*>(context) = MemoryFileBytes("qem-image");
            *target = QemImageTarget{64, 64, 0, 0};
            return 1;
        },
        nullptr, &whileDecoding};
    {
        const Decoded decoded(*plugin, QEM_IMAGE_TIFF, large, &request);
        ASSERT_NE(decoded.texels, nullptr);
    }
    EXPECT_GE(whileDecoding, static_cast<int64_t>(large.size()));
    int64_t kept = MemoryFileBytes("qem-image");
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         kept > (int64_t{16} << 20) && std::chrono::steady_clock::now() < until; kept = MemoryFileBytes("qem-image"))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::cout << "the picture's file: " << whileDecoding << " bytes while decoding, " << kept << " after\n";
    EXPECT_LE(kept, int64_t{16} << 20);
    // The next picture makes the file anew.
    const Decoded good(*plugin, QEM_IMAGE_PNG, GoodPng(), nullptr);
    ASSERT_NE(good.texels, nullptr);
    EXPECT_EQ(good.texels[0], 0x80);
}

// A copy of the plug-in beside the stand-in decoder.
const QemImagePlugin* ForgedDecoderPlugin(const ScratchFolder& folder) {
    namespace fs = std::filesystem;
    // Copies: a link to the plug-in already loaded would give that one.
    fs::copy_file(QEM_IMAGE_PLUGIN, folder.Path() + "QemImage.so");
    fs::copy_file(QEM_FORGED_IMAGE_DECODER, folder.Path() + "QemImageDecoder");
    return OpenPlugin(folder.Path() + "QemImage.so");
}

int g_chosen = 0;
int32_t ChooseItsOwnSize(void*, int32_t, int32_t, int32_t, int64_t, QemImageTarget*) {
    ++g_chosen;
    return 1;
}

// A decoder that a picture took over could answer anything: the plug-in
// (a copy beside the stand-in decoder) takes only texels in a sealed file
// of exactly the size chosen, after a header within the limits.
TEST(ImagePluginReply, ForgedRepliesGiveNoPicture) {
    ScratchFolder folder;
    const QemImagePlugin* plugin = ForgedDecoderPlugin(folder);
    ASSERT_NE(plugin, nullptr) << dlerror();
    const struct {
        const char* forgery;
        bool decoded;
        int chosen;
    } cases[] = {
        {"sealed", true, 1},  {"unsealed", false, 1}, {"short", false, 1},
        {"wide", false, 1},   {"huge", false, 0},     {"early", false, 0},
        // A decoder that lifts its limits gets no more memory than it was
        // given as it started.
        {"greedy", false, 0}, {"sealed", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forgery);
        g_chosen = 0;
        const QemImageRequest request{ChooseItsOwnSize, nullptr, nullptr};
        const Decoded decoded(*plugin, QEM_IMAGE_PNG, std::string(c.forgery) + " picture", &request);
        EXPECT_EQ(g_chosen, c.chosen);
        if (!c.decoded) {
            EXPECT_EQ(decoded.texels, nullptr);
            EXPECT_EQ(decoded.result, QEM_IMAGE_UNREADABLE);
            continue;
        }
        ASSERT_NE(decoded.texels, nullptr);
        EXPECT_EQ(decoded.result, QEM_IMAGE_DECODED);
        EXPECT_EQ(decoded.width, 16);
        EXPECT_EQ(decoded.height, 16);
        EXPECT_EQ(decoded.channels, 3);
        EXPECT_EQ(decoded.texels[16 * 16 * 3 - 1], 7);
    }
}

// A decoder that answers with more descriptors than a reply carries (in
// one part of the message or in several) fails its picture and is ended,
// and the engine keeps none of them; a decoder that writes all it can into
// the picture's file writes nothing: the file reaches it sealed, read-only.
TEST(ImagePluginReply, ADecoderReachesNothingOfTheEngine) {
    ScratchFolder folder;
    const QemImagePlugin* plugin = ForgedDecoderPlugin(folder);
    ASSERT_NE(plugin, nullptr) << dlerror();
    const int before = OpenDescriptors();
    for (int i = 0; i < 120; ++i) {
        const Decoded decoded(*plugin, QEM_IMAGE_PNG, i % 2 ? "two descriptors" : "apart descriptors", nullptr);
        ASSERT_EQ(decoded.texels, nullptr);
        ASSERT_EQ(decoded.result, QEM_IMAGE_DECODER_ENDED);
    }
    const int after = OpenDescriptors();
    std::cout << "descriptors: " << before << " before 120 pictures, " << after << " after\n";
    EXPECT_LE(after, before + 3);
    for (int i = 0; i < 3; ++i) {
        const Decoded decoded(*plugin, QEM_IMAGE_PNG, "scribble picture", nullptr);
        ASSERT_NE(decoded.texels, nullptr);
        EXPECT_EQ(decoded.texels[0], 7);
    }
    const int64_t kept = MemoryFileBytes();
    std::cout << "memory files: " << kept << " bytes after a decoder wrote all it could\n";
    EXPECT_LE(kept, int64_t{64} << 20);
}

}  // namespace QEM_UNITY_ID
}  // namespace
