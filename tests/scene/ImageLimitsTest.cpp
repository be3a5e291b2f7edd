// The sizes of pictures, as their decoder reports them before it decodes,
// and pictures too large to read, or too costly, refused from them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/BlockingWait.h"
#include "scene/EngineServices.h"
#include "scene/ImageLimits.h"
#include "scene/ImagePlugin.h"
#include "scene/SceneGlobals.h"
#include "scene/VRTextureManager.h"
#include "support/ImageFiles.h"
#include "support/PeakMemory.h"
#include "support/PictureFiles.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

std::vector<std::string> g_warnings;
int KeepWarning(const char* text) {
    g_warnings.emplace_back(text);
    return 0;
}

}  // namespace

// A whole picture (the texture manager's load for the flags that keep a
// picture's size) takes its size and channels from its decoder's report,
// before a texel is decoded; the engine reads none of the file. What the
// limits refuse costs next to nothing, with one warning that says why, and
// the next picture loads.
TEST(ImageLimits, AWholePictureTakesItsSizeFromItsDecoder) {
    ScratchFolder scratch;
    const struct {
        const char* name;
        std::string bytes;
        const char* warning;  // of a picture the limits refuse
        int32_t width, height, channels;  // 0: none
    } cases[] = {
        // Past the decoder's own limits: refused before it reports a size.
        {"huge.png", UniformPngBytes(20000, 20000, 8, 0), "", 0, 0, 0},
        // Reported, and 768 MiB of texels.
        {"large.png", UniformPngBytes(16384, 16384, 1, 0), " (16384 x 16384 texels, too large to read)", 0, 0, 0},
        // 4096 directories over the same 8 MiB of entries: no picture the
        // decoder reads.
        {"directories.tif", OverlappingDirectoriesBigTiff(size_t{8} << 20, 4096), "", 0, 0, 0},
        {"small.png", PngBytes(2, 2, 3, std::vector<uint8_t>(12, 7)), nullptr, 2, 2, 3},
        {"alpha.tif", TiffBytes(5, 3, 4, std::vector<uint8_t>(60, 1)), nullptr, 5, 3, 4},
        {"grey.jpg", JpegBytes(8, 6, 1, std::vector<uint8_t>(48, 90)), nullptr, 8, 6, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), size_t{9} << 20);
        const std::string path = scratch.Make(c.name);
        ASSERT_TRUE(WriteFile(path, c.bytes));
        g_warnings.clear();
        SetEngineWarningHandler(KeepWarning);
        const PeakMemory peak;
        int32_t w = 0, h = 0, channels = 0;
        uint8_t* pixels = VRTextureManager::LoadImageLibrary(path.c_str(), &w, &h, &channels);
        const int64_t growth = peak.Growth();
        SetEngineWarningHandler(nullptr);
        std::cout << c.name << " (" << c.bytes.size() << " bytes) whole: peak memory +" << growth << " bytes\n";
        if (!c.width) {
            EXPECT_EQ(pixels, nullptr);
            EXPECT_EQ(g_warnings,
                      std::vector<std::string>{"VRTextureManager : Unsupported format: " + path + c.warning});
            // The file, its copy for the decoder, and little more.
            if (peak.Available()) {
                EXPECT_LT(growth, 2 * static_cast<int64_t>(c.bytes.size()) + (int64_t{64} << 20));
            }
            continue;
        }
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(channels, c.channels);
        EXPECT_TRUE(g_warnings.empty());
        std::free(pixels);
    }
}

// A picture loaded whole is held, before a texel is decoded, to what the
// engine holds of it at once: its file twice (the engine's and its
// decoder's), what its decoder holds, its texels, the padded or rounded
// texture its flags make and the GL's copy of a slice or of a cube map's
// six faces. Pictures well within that (4096 x 4096 of any kind, with any
// flag but a cube map's) load; tiny files of pictures that would cost the
// engine a gigabyte do not.
TEST(ImageLimits, AWholePictureIsHeldToWhatItsTextureHolds) {
    constexpr int64_t MiB = int64_t{1} << 20;
    const int32_t savedMax = MaxTextureSize;
    MaxTextureSize = 16384;
    const struct {
        int32_t width, height, channels, flags;
        int64_t fileBytes, heldBytes;
        int64_t textureBytes;  // WholeTextureBytes
        bool fits;
        bool notSquare = false;  // refused for that
    } cases[] = {
        // Keeps its size: the texels and the GL's copy with its levels.
        {4096, 4096, 4, kTexKeepSize, 64 * MiB, 64 * MiB, 64 * MiB + 64 * MiB + 64 * MiB / 3, true},
        {4096, 4096, 4, kTexKeepSize | kTexNoMipmaps, 0, 0, 128 * MiB, true},
        // A power of two in a corner is its own texture; one past it is padded.
        {4096, 4096, 3, kTexTopLeft | kTexNoMipmaps, 48 * MiB, 0, 48 * MiB + 64 * MiB, true},
        {4097, 4096, 3, kTexTopLeft | kTexNoMipmaps, 0, 0, 4097 * 4096 * int64_t{3} + 8192 * 4096 * int64_t{7}, true},
        {8193, 8193, 4, kTexTopLeft | kTexNoMipmaps, 0, 0, 8193 * 8193 * int64_t{4} + 16384 * 16384 * int64_t{8},
         false},
        // Six faces of a cube map, whatever the picture gives, each with
        // the levels the GL makes for it; compressed, six faces of blocks.
        {4096, 4096, 4, kTexCubeMap | kTexNoMipmaps, 0, 0, 64 * MiB + 6 * (64 * MiB + 64 * MiB / 3), false},
        {3900, 3900, 3, kTexCubeMap, 0, 0, 3900 * 3900 * int64_t{3 + 32}, true},
        {3951, 3951, 3, kTexCubeMap, 0, 0, 3951 * 3951 * int64_t{3 + 32}, false},
        {7680, 7680, 3, kTexCubeMap | kTexDxt1, 0, 0, 7680 * 7680 * int64_t{3} + 6 * 7680 * 7680 / 2, true},
        {7680, 7680, 4, kTexCubeMap | kTexDxt5, 0, 0, 7680 * 7680 * int64_t{4 + 6}, false},
        // A cube map's faces are square: the GL makes none that is not.
        {3900, 2000, 3, kTexCubeMap, 0, 0, 3900 * 2000 * int64_t{3 + 32}, false, true},
        {7680, 2048, 3, kTexCubeMap | kTexDxt1, 0, 0, 7680 * 2048 * int64_t{6}, false, true},
        // One slice of a 3D texture; a depth texture of the rounded size.
        {4096, 4096, 4, kTex3D, 0, 0, 128 * MiB, true},
        {4096, 2048, 4, kTex3D | kTexCubeMap, 0, 0, 64 * MiB, true},
        {3000, 3000, 3, kTexDepth, 0, 0, 3000 * 3000 * int64_t{3} + 4096 * 4096 * int64_t{7}, true},
        // Compressed blocks as the upload takes them.
        {4096, 4096, 3, kTexDxt1, 0, 0, 48 * MiB + 8 * MiB, true},
        {4096, 4096, 4, kTexDxt5 | kTex3D, 0, 0, 64 * MiB + 16 * MiB, true},
        // The file the engine and its decoder hold count too.
        {4096, 4096, 4, kTexKeepSize | kTexNoMipmaps, 192 * MiB + 1, 0, 128 * MiB, false},
        {4096, 4096, 4, kTexKeepSize | kTexNoMipmaps, 0, 384 * MiB + 1, 128 * MiB, false},
        // 16 KB of 1-bit grey, and 0.5 MB of RGBA.
        {16384, 8192, 3, kTexKeepSize, 16 * 1024, 0, 384 * MiB + 512 * MiB + 512 * MiB / 3, false},
        {11585, 11585, 4, kTexKeepSize | kTexNoMipmaps, 512 * 1024, 0, 11585 * 11585 * int64_t{8}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " flags " + std::to_string(c.flags));
        EXPECT_EQ(WholeTextureBytes(c.width, c.height, c.channels, c.flags), c.textureBytes);
        PicturePlan plan;
        plan.kind = PicturePlan::kWhole;
        plan.flags = c.flags;
        plan.fileBytes = c.fileBytes;
        QemImageTarget target{c.width, c.height, 0, 0};
        EXPECT_EQ(ChoosePictureSize(&plan, c.width, c.height, c.channels, c.heldBytes, &target) != 0, c.fits);
        EXPECT_EQ(plan.notSquare, c.notSquare);
        EXPECT_EQ(target.width, c.width);
        EXPECT_EQ(target.height, c.height);
    }
    MaxTextureSize = savedMax;
}

// A float texture (a Radiance picture, six for a cube) is held with the
// GL's copy of its floats, which is as large as they are.
TEST(ImageLimits, AFloatTextureIsHeldWithItsGlCopy) {
    const struct {
        int32_t width, height, channels, faces;
        bool fits;
    } cases[] = {
        {4096, 4096, 3, 1, true},    {4096, 5461, 3, 1, true},  {4096, 5462, 3, 1, false},
        {8192, 4096, 3, 1, false},   {8192, 5400, 3, 1, false}, {4096, 4096, 4, 1, true},
        {4096, 4097, 4, 1, false},   {1024, 1024, 3, 6, true},  {2720, 2720, 3, 6, false},
        {16385, 1, 3, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatTextureFits(c.width, c.height, c.channels, c.faces), c.fits)
            << c.width << " x " << c.height << " x " << c.channels << ", " << c.faces << " faces";
}

// A terrain's picture is decoded straight to its map, each texel the
// nearest of the picture, whatever the count of its channels: the texels
// of the whole picture made into the map by the nearest texel.
TEST(ImageLimits, AMapIsTheNearestTexelsOfThePicture) {
    ScratchFolder scratch;
    auto noise = [](size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        return v;
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"ordinary.png", PngBytes(1000, 700, 3, noise(1000 * 700 * 3))},
        {"ordinary.jpg", JpegBytes(1000, 700, 3, noise(1000 * 700 * 3))},
        // Four times the map: no scaled decoding either.
        {"large.jpg", JpegBytes(4100, 1100, 1, noise(4100 * 1100))},
        {"small.png", PngBytes(300, 200, 4, noise(300 * 200 * 4))},
        {"grey.tif", TiffBytes(1500, 900, 1, noise(1500 * 900))},
    };
    constexpr int32_t kSide = 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.Make(c.name);
        ASSERT_TRUE(WriteFile(path, c.bytes));
        int32_t w = 0, h = 0, channels = 0, mapChannels = 0;
        uint8_t* whole = LoadImageLibraryWhole(path.c_str(), c.name, kTexKeepSize, 0, &w, &h, &channels);
        ASSERT_NE(whole, nullptr);
        uint8_t* expected = ResizeImageNearest(whole, w, h, kSide, kSide, channels, false);
        uint8_t* map = LoadImageLibraryMap(path.c_str(), c.name, kSide, &mapChannels);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(mapChannels, channels);
        const size_t bytes = size_t{kSide} * kSide * static_cast<size_t>(channels);
        EXPECT_EQ(std::memcmp(map, expected, bytes), 0);
        std::free(map);
        std::free(expected);
    }
}

// The slices AddSlice stacks count together: while they are stacked, the
// pictures they replace and the slice; then the GL's copy of them all.
TEST(ImageLimits, StackedSlicesAreHeldTogether) {
    const struct {
        int32_t width, height, channels, slices;
        bool fits;  // one more
    } cases[] = {
        {1024, 1024, 4, 41, true},  // 42 slices: 504 MiB
        {1024, 1024, 4, 42, false},
        {4096, 4096, 4, 1, true},
        {4096, 4096, 4, 2, false},
        {16384, 8192, 3, 1, false},
        {16385, 1, 4, 1, false},
    };
    for (const auto& c : cases) {
        VRTexture t;
        t.width = c.width;
        t.height = c.height;
        t.channels = c.channels;
        t.slices = c.slices;
        EXPECT_EQ(TextureSliceFits(t), c.fits) << c.width << " x " << c.height << ", " << c.slices << " slices";
    }
}

namespace {

// A picture file loaded as a texture is (the texture manager's load of
// PNG, JPEG and TIFF files), sides rounded up to at most 16384 texels.
struct TextureLoad {
    uint8_t* texels = nullptr;
    TextureSize size{};
    int32_t width = 0, height = 0, channels = 0;
    std::vector<std::string> warnings;
    double seconds = 0;
    int64_t growth = -1;  // of the peak memory, bytes

    // With `whole`, the whole picture (its size in `size`).
    TextureLoad(const ScratchFolder& scratch, const std::string& name, const std::string& bytes, bool whole = false) {
        const std::string path = scratch.Make(name);
        EXPECT_TRUE(WriteFile(path, bytes));
        g_warnings.clear();
        SetEngineWarningHandler(KeepWarning);
        const PeakMemory peak;
        const auto start = std::chrono::steady_clock::now();
        if (whole) {
            texels = LoadImageLibraryWhole(path.c_str(), name.c_str(), kTexKeepSize, 0, &width, &height, &channels);
            size = TextureSize{width, height, 0, 0, false};
        } else {
            texels = LoadImageLibraryTexture(path.c_str(), name.c_str(), 1.0f, 16384, true, size, &width, &height,
                                             &channels);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        growth = peak.Growth();
        SetEngineWarningHandler(nullptr);
        warnings = g_warnings;
    }
    ~TextureLoad() { std::free(texels); }
    int64_t TextureBytes() const { return int64_t{size.width} * size.height * channels; }
};

}  // namespace

// What a hostile site serves as textures: tiny files of huge pictures. Each
// costs its texture and little more, whatever size the picture says it
// has, and takes the time of its texels.
TEST(ImageLimits, HostilePicturesCostTheirTexture) {
    ScratchFolder scratch;
    const struct {
        const char* name;
        std::string bytes;
        int32_t textureWidth, textureHeight;  // 0: no texture
        const char* warning;
    } cases[] = {
        // 140 bytes of 10000 x 10000 grey, no scan data: not a picture of zeros.
        {"empty.jpg", JpegWithoutScanData(10000, 10000), 0, 0,
         "VRTextureManager : Unsupported format: empty.jpg (its data end before its first row)"},
        // 13 KB of 16384 x 6500 1-bit grey.
        {"bits.png", UniformPngBytes(16384, 6500, 1, 0), 8192, 4096, nullptr},
        // 88 KB of 6000 x 5000 RGB in one deflate strip.
        {"zeros.tif", DeflateTiffBytes(6000, 5000), 8192, 4096, nullptr},
        // 7 KB of a 5000 x 5000 progressive JPEG, its first scan cut short.
        {"progressive.jpg", CutProgressiveJpeg(5000, 5000, 7 * 1024), 4096, 8192, nullptr},
        // Coefficients of 16384 x 16384 would pass the limits before a texel.
        {"coefficients.jpg", JpegWithoutScanData(16384, 16384, true), 0, 0,
         "VRTextureManager : Unsupported format: coefficients.jpg (16384 x 16384 texels, too large to read)"},
        // 5 KB of 16384 x 15360 in 500 arithmetic-coded scans, each over
        // every block: refused before the first.
        {"scans.jpg", ArithmeticProgressiveJpeg(16384, 15360, 500), 0, 0,
         "VRTextureManager : Unsupported format: scans.jpg (its decoding would cost far more than its texture)"},
        // 1 MB of text chunks that inflate to 1 GB before a 16 x 16 picture.
        {"text.png", PngWithTextChunks(126, (size_t{8} << 20) - 4096), 16, 16, nullptr},
        // 16 KB of 8192 x 8192 texels of 16-bit samples, each in its own
        // plane: the decoder would hold all four planes at once.
        {"planes.tif", PlanarTiff(8192, 8192), 0, 0,
         "VRTextureManager : Unsupported format: planes.tif (8192 x 8192 texels, too large to read)"},
        // 6 KB of 16 x 16 texels in a tile of 8192 x 8192.
        {"tile.tif", OneTileTiff(16, 16, 8192), 0, 0,
         "VRTextureManager : Unsupported format: tile.tif (its decoding would cost far more than its texture)"},
    };
    for (const auto& c : cases) {
        EXPECT_LT(c.bytes.size(), 1100u * 1024) << c.name;
        const TextureLoad load(scratch, c.name, c.bytes);
        std::cout << c.name << " (" << c.bytes.size() << " bytes): " << load.seconds << " s, peak memory +"
                  << load.growth / (1 << 20) << " MB\n";
        EXPECT_LT(load.seconds, 60) << c.name;
        if (!c.textureWidth) {
            EXPECT_EQ(load.texels, nullptr) << c.name;
            EXPECT_EQ(load.warnings, std::vector<std::string>{c.warning}) << c.name;
            if (load.growth >= 0) {
                EXPECT_LT(load.growth, int64_t{64} << 20) << c.name;
            }
            continue;
        }
        ASSERT_NE(load.texels, nullptr) << c.name;
        EXPECT_TRUE(load.warnings.empty()) << c.name;
        EXPECT_EQ(load.size.width, c.textureWidth) << c.name;
        EXPECT_EQ(load.size.height, c.textureHeight) << c.name;
        EXPECT_EQ(load.channels, 3) << c.name;
        // The texture and the decoder's rows, never the picture as well.
        if (load.growth >= 0) {
            EXPECT_LT(load.growth, load.TextureBytes() + (int64_t{64} << 20)) << c.name;
        }
    }
}

// A texture whose peak would pass the limits (its picture's load and its
// texels, or its texels and the GL's copy with its mip levels) is made
// smaller, the side it enlarges most halved first, with the warning of any
// reduced texture.
TEST(ImageLimits, ATextureTooLargeForTheLimitsIsReduced) {
    const struct {
        int32_t width, height, channels;
        bool mipLevels;
        int64_t loadBytes;
        bool fits;
        int32_t textureWidth, textureHeight;
    } cases[] = {
        {16384, 16384, 3, true, 0, true, 4096, 8192},
        {6000, 5000, 3, true, 0, true, 8192, 4096},
        {5000, 6000, 4, true, 0, true, 4096, 8192},
        {4000, 3000, 3, true, 0, true, 4096, 4096},
        {8192, 8192, 3, false, 0, true, 8192, 8192},
        {1024, 1024, 3, true, kMaxImageBytes - (int64_t{1} << 20), true, 512, 512},
        {4, 4, 3, true, kMaxImageBytes + 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        TextureSize size = ComputeTextureSize(c.width, c.height, 1.0f, 16384);
        const TextureSize rounded = size;
        const TextureCost cost{c.channels, c.mipLevels, c.loadBytes};
        EXPECT_EQ(HoldTextureWithin(size, c.width, c.height, cost, kMaxImageBytes), c.fits) << c.width;
        if (!c.fits) continue;
        EXPECT_EQ(size.width, c.textureWidth) << c.width << " x " << c.height;
        EXPECT_EQ(size.height, c.textureHeight) << c.width << " x " << c.height;
        EXPECT_LE(TexturePeakBytes(size.width, size.height, cost), kMaxImageBytes);
        EXPECT_EQ(size.reduced, size.width != rounded.width || size.height != rounded.height);
    }
    // The load makes its picture that texture.
    ScratchFolder scratch;
    const TextureLoad load(scratch, "large.png", UniformPngBytes(16384, 16384, 1, 0));
    ASSERT_NE(load.texels, nullptr);
    EXPECT_TRUE(load.size.reduced);
    EXPECT_EQ(load.size.width, 4096);
    EXPECT_EQ(load.size.height, 8192);
    EXPECT_EQ(load.width, 16384);
    EXPECT_EQ(load.height, 16384);
    if (load.growth >= 0) {
        EXPECT_LT(load.growth, load.TextureBytes() + (int64_t{64} << 20));
    }
}

// A JPEG whose data end in its first row of blocks would be a picture of
// zeros: it is a failed load. One cut further on keeps what it has.
TEST(ImageLimits, AJpegWithoutItsFirstRowIsNoPicture) {
    ScratchFolder scratch;
    std::vector<uint8_t> noise(64 * 64 * 3);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    const std::string whole = JpegBytes(64, 64, 3, noise);
    const std::string end("\xFF\xD9", 2);
    const size_t scan = whole.find(std::string("\xFF\xDA", 2));
    ASSERT_NE(scan, std::string::npos);
    const size_t data = scan + 2 + (uint8_t(whole[scan + 2]) << 8 | uint8_t(whole[scan + 3]));
    const struct {
        const char* name;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"none.jpg", whole.substr(0, data) + end, false},
        {"few.jpg", whole.substr(0, data + 40) + end, false},
        {"half.jpg", whole.substr(0, data + (whole.size() - data) / 2) + end, true},
        {"whole.jpg", whole, true},
    };
    for (const auto& c : cases) {
        const TextureLoad load(scratch, c.name, c.bytes);
        EXPECT_EQ(load.texels != nullptr, c.loads) << c.name;
        if (c.loads) {
            EXPECT_TRUE(load.warnings.empty()) << c.name;
            EXPECT_EQ(load.size.width, 64) << c.name;
        } else {
            EXPECT_EQ(load.warnings, std::vector<std::string>{std::string("VRTextureManager : Unsupported format: ") +
                                                              c.name + " (its data end before its first row)"});
        }
    }
}

namespace {
std::atomic<int> g_stopChecks{0};
// Asks the load to end at the tenth look: a tenth of a second into it.
bool StopAtTheTenthCheck() { return ++g_stopChecks >= 10; }
}  // namespace

// A load asks whether the program is ending while its decoder decodes (every
// few milliseconds), and ends at once when it is: the decoder is ended, and
// the next load starts another. A whole picture's load alike.
TEST(ImageLimits, ALoadEndsWhenTheProgramIsAskedToEnd) {
    ScratchFolder scratch;
    const struct {
        const char* name;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"bits.png", UniformPngBytes(16384, 6500, 1, 0), false},
        {"zeros.tif", DeflateTiffBytes(6000, 5000), false},
        {"progressive.jpg", CutProgressiveJpeg(5000, 5000, 7 * 1024), false},
        // Within what a whole picture may cost.
        {"bits.png", UniformPngBytes(8192, 6500, 1, 0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.whole ? " whole" : ""));
        g_stopChecks = 0;
        SetBlockingWaitStopCheck(StopAtTheTenthCheck);
        const TextureLoad load(scratch, c.name, c.bytes, c.whole);
        SetBlockingWaitStopCheck(nullptr);
        EXPECT_EQ(load.texels, nullptr);
        EXPECT_EQ(g_stopChecks, 10);
        EXPECT_EQ(load.warnings, std::vector<std::string>{std::string("VRTextureManager : Unsupported format: ") +
                                                          c.name + " (its loading was stopped)"});
    }
    const TextureLoad good(scratch, "good.png", PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80)));
    EXPECT_NE(good.texels, nullptr);
    EXPECT_TRUE(good.warnings.empty());
}

}  // namespace QEM_UNITY_ID
}  // namespace
