// DDS and Radiance HDR files through the texture manager.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "scene/SceneGlobals.h"
#include "scene/VRTextureManager.h"
#include "support/ImageFiles.h"
#include "support/TextureFixture.h"

namespace {
namespace QEM_UNITY_ID {

using qemtest::DdsHeader;
using qemtest::DdsHeaderBytes;

namespace {

// RGB565 of (r, g, b) with 5, 6 and 5 bits.
uint16_t Rgb565(int r, int g, int b) { return static_cast<uint16_t>(r << 11 | g << 5 | b); }

using TextureSourcesTest = qemtest::TextureFixture;
using qemtest::Dxt1Solid;
using qemtest::TexBytes;
using qemtest::TexImage;

// Level 0 (8 × 8) takes four DXT1 blocks, and levels 1 to 3 (4 × 4, 2 × 2, 1 × 1) take one block
// each. That gives 64 bytes of data.
TEST_F(TextureSourcesTest, Dxt1WithLevels) {
    DdsHeader h;
    h.width = h.height = 8;
    h.mipMapCount = 4;
    const uint16_t colours[4] = {Rgb565(31, 0, 0), Rgb565(0, 63, 0), Rgb565(0, 0, 31), Rgb565(31, 63, 31)};
    std::string data;
    // All four blocks of level 0 are red. Each later level gets its own colour, so a level that is
    // uploaded in the wrong place shows the wrong texel.
    for (int i = 0; i < 4; ++i) data += Dxt1Solid(colours[0]);
    for (int level = 1; level < 4; ++level) data += Dxt1Solid(colours[level]);
    Write("rock.dds", DdsHeaderBytes(h) + data);
    VRTexture* t = Load("rock.dds", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->height, 8);
    EXPECT_EQ(t->channels, 3);
    // The header's four levels give a mipCount of 3, the levels after the base.
    EXPECT_EQ(t->mipCount, 3);
    // DXT1 files always come as the variant with alpha.
    EXPECT_EQ(t->format, static_cast<uint32_t>(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT));
    manager->BindTexture(t, 0, 0);
    EXPECT_NE(t->glName, 0u);
    // Full channels expand to 255: 31 in 5 bits and 63 in 6 bits both read back as 255.
    const uint8_t expected[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int level = 0; level < 4; ++level) {
        // The side halves per level, 8 → 4 → 2 → 1, so the read buffer is side × side × 3 bytes.
        const size_t side = static_cast<size_t>(8 >> level);
        const auto texels = TexBytes(GL_TEXTURE_2D, level, GL_RGB, side * side * 3);
        EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 3),
                  std::vector<uint8_t>(expected[level], expected[level] + 3))
            << "level " << level;
    }
}

TEST_F(TextureSourcesTest, UncompressedDdsIsPaddedAndRounded) {
    DdsHeader h;
    h.width = 5;
    h.height = 3;
    h.pixelFlags = qemtest::kDdsRgb;
    h.bitCount = 24;
    // 45 bytes are exactly 5 × 3 texels of 3 bytes. The texture is rounded up to 8 × 4, while
    // imageWidth and imageHeight keep 5 × 3.
    Write("strip.dds", DdsHeaderBytes(h) + std::string(45, '\x40'));
    VRTexture* t = Load("strip.dds", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->channels, 3);
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->height, 4);
    EXPECT_EQ(t->imageWidth, 5);
    EXPECT_EQ(t->imageHeight, 3);
    EXPECT_EQ(t->kind, kTextureBytes2D);
}

TEST_F(TextureSourcesTest, Dxt1CubeMapLevelsGoToTheirFaces) {
    DdsHeader h;
    h.width = h.height = 4;
    h.mipMapCount = 3;
    h.caps2 = qemtest::kDdsCubemap;
    // Faces are written face by face, each with its three levels (4 × 4, 2 × 2, 1 × 1) of one
    // block each.
    std::string data;
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 3; ++level) data += Dxt1Solid(Rgb565(face * 5, level * 20, 31 - face * 5));
    Write("sky.dds", DdsHeaderBytes(h) + data);
    VRTexture* t = Load("sky.dds", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, kTextureCubeMap);
    EXPECT_EQ(t->width, 4);
    EXPECT_EQ(t->height, 4);
    EXPECT_EQ(t->mipCount, 2);
    manager->BindTexture(t, kBindLinear, 0);
    for (int face = 0; face < 6; ++face) {
        for (int level = 0; level < 3; ++level) {
            const size_t side = static_cast<size_t>(4 >> level);
            const auto texels = TexImage<uint8_t>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, GL_RGB,
                                                  GL_UNSIGNED_BYTE, side * side * 3);
            const int r = face * 5, g = level * 20, b = 31 - face * 5;
            // The expected bytes repeat the top bits to widen each channel. For example, face 2
            // has r = 10, giving 80 | 2 = 82. Level 2 has g = 40, giving 160 | 2 = 162.
            EXPECT_EQ(texels[0], (r << 3) | (r >> 2)) << face << "/" << level;
            EXPECT_EQ(texels[1], (g << 2) | (g >> 4)) << face << "/" << level;
            EXPECT_EQ(texels[2], (b << 3) | (b >> 2)) << face << "/" << level;
        }
    }
}

TEST_F(TextureSourcesTest, UncompressedBytesAreRgbIn2DAndBgrInCubeMaps) {
    DdsHeader h;
    h.width = h.height = 1;
    h.pixelFlags = qemtest::kDdsRgba;
    h.bitCount = 32;
    Write("flat.dds", DdsHeaderBytes(h) + "\x10\x20\x30\x40");
    h.caps2 = qemtest::kDdsCubemap;
    std::string faces;
    // Face f's first byte is 0x10 + f. NEGATIVE_Z is the sixth face, so it holds 0x15.
    for (char f = 0; f < 6; ++f) faces += std::string{char(0x10 + f), 0x20, 0x30, 0x40};
    Write("box.dds", DdsHeaderBytes(h) + faces);

    VRTexture* flat = Load("flat.dds", 0);
    ASSERT_NE(flat, nullptr);
    manager->BindTexture(flat, 0, 0);
    // The 2D texture reads back in file order when asked for as RGBA.
    EXPECT_EQ(TexBytes(GL_TEXTURE_2D, 0, GL_RGBA, 4),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}));
    VRTexture* box = Load("box.dds", 0);
    ASSERT_NE(box, nullptr);
    manager->BindTexture(box, 0, 1);
    // The cube face reads back in file order only when asked for as BGRA, so cube map bytes are
    // uploaded as BGRA.
    EXPECT_EQ(TexBytes(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_BGRA, 4),
              (std::vector<uint8_t>{0x15, 0x20, 0x30, 0x40}));
}

TEST_F(TextureSourcesTest, UnreadableDdsGivesNothingQuietly) {
    DdsHeader dxt2;
    dxt2.width = dxt2.height = 8;
    dxt2.fourCC = "DXT2";
    // A DXT2 file, a 64 × 64 header followed by 10 bytes, and a wrong magic are all refused.
    Write("dxt2.dds", DdsHeaderBytes(dxt2) + std::string(64, 'x'));
    DdsHeader huge;
    huge.width = huge.height = 64;
    Write("huge.dds", DdsHeaderBytes(huge) + std::string(10, 'x'));
    Write("magic.dds", "DDX " + std::string(200, 'x'));
    for (const char* name : {"dxt2.dds", "huge.dds", "magic.dds"}) {
        std::string err;
        EXPECT_EQ(Load(name, 0, &err), nullptr) << name;
        // Nothing is printed to err and no warning is left for any of the three.
        EXPECT_EQ(err, "") << name;
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(TextureSourcesTest, LayoutFlagsOfTheCallerDoNotOverrunTheData) {
    // A 2D DDS asked for as a cube map stays 2D; a picture asked for as a
    // cube map or compressed texture uploads no more than it holds.
    DdsHeader h;
    h.width = h.height = 4;
    Write("plain.dds", DdsHeaderBytes(h) + Dxt1Solid(Rgb565(31, 0, 0)));
    Write("tiny.png", qemtest::PngBytes(1, 1, 3, {1, 2, 3}));
    Write("face.png", qemtest::PngBytes(4, 4, 3, std::vector<uint8_t>(48, 9)));
    // The file's own layout wins: it stays a 2D DXT1 texture whatever flags the caller passes.
    VRTexture* dds = Load("plain.dds", kTexCubeMap | kTex3D | kTexDxt5);
    ASSERT_NE(dds, nullptr);
    EXPECT_EQ(dds->kind, kTextureBytes2D);
    EXPECT_EQ(dds->format, static_cast<uint32_t>(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT));
    manager->BindTexture(dds, 0, 0);
    // The 1 × 1 picture holds only 3 bytes. Binding it with a compression flag must read no more
    // than that.
    VRTexture* tiny = Load("tiny.png", kTexDxt3);
    ASSERT_NE(tiny, nullptr);
    manager->BindTexture(tiny, 0, 0);
    VRTexture* face = Load("face.png", kTexCubeMap);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->kind, kTextureCubeMap);
    manager->BindTexture(face, 0, 1);
    // The face holds the picture's 48 bytes, unchanged.
    EXPECT_EQ(TexBytes(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGB, 48),
              std::vector<uint8_t>(48, 9));
}

// The GL makes no cube map face that is not square: a picture of another
// shape, from any reader or a script's buffer, gives no cube map and one
// warning with its name as given and its size. A 3D texture (whose flag
// wins over the cube map's) keeps its shape.
TEST_F(TextureSourcesTest, ACubeMapNeedsASquarePicture) {
    Write("wide.png", qemtest::PngBytes(8, 4, 3, std::vector<uint8_t>(96, 9)));
    Write("wide.ppm", qemtest::PpmBytes(6, 5, std::vector<uint8_t>(90, 9)));
    DdsHeader h;
    h.width = 8;
    h.height = 4;
    h.caps2 = qemtest::kDdsCubemap;
    std::string faces;
    // An 8 × 4 face takes two 4 × 4 DXT1 blocks, so each of the six faces gets two.
    for (int face = 0; face < 6; ++face) faces += Dxt1Solid(Rgb565(31, 0, 0)) + Dxt1Solid(Rgb565(31, 0, 0));
    Write("wide.dds", DdsHeaderBytes(h) + faces);
    const struct {
        const char* name;
        const char* size;
    } cases[] = {{"wide.png", "8 x 4"}, {"wide.ppm", "6 x 5"}, {"wide.dds", "8 x 4"}, {"buffer", "4 x 2"}};
    for (const auto& c : cases) {
        warnings.clear();
        VRTexture* t = std::string(c.name) == "buffer"
                           ? manager->CreateTextureFromBuffer(c.name, static_cast<uint8_t*>(std::calloc(6 * 8, 3)), 4,
                                                              2, 3, kTexCubeMap, 0, 0)
                           : Load(c.name, kTexCubeMap);
        EXPECT_EQ(t, nullptr) << c.name;
        EXPECT_EQ(warnings, std::vector<std::string>{"VRTextureManager : Unsupported format: " + std::string(c.name) +
                                                     " (" + c.size + " texels, a cube map's faces are square)"});
    }
    // No refused picture is left in the manager's list.
    EXPECT_EQ(manager->First(), nullptr);
    warnings.clear();
    // With both flags set, the 3D flag wins, so the 8 × 4 picture is kept as a 3D texture with no
    // warning.
    VRTexture* volume = Load("wide.png", kTexCubeMap | kTex3D);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->kind, kTexture3D);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(TextureSourcesTest, RadianceFilesGiveFloatTextures) {
    // 3 x 2 flat, and 8 x 1 run-length encoded.
    std::string flat = qemtest::RgbeHeaderBytes(3, 2);
    // Pixel i is (i × 10, 128, 0) with exponent 137. That scales each mantissa by 2^(137 − 136) =
    // 2, so pixel 5 becomes (100, 256, 0).
    for (int i = 0; i < 6; ++i) flat += std::string{char(i * 10), char(128), 0, char(137)};
    Write("flat.hdr", flat);
    std::vector<uint8_t> texels;
    // Exponent 136 scales by 1, so pixel i decodes to (i, 1, 2).
    for (int i = 0; i < 8; ++i) texels.insert(texels.end(), {uint8_t(i), 1, 2, 136});
    Write("rle.HDR", qemtest::RgbeHeaderBytes(8, 1) + qemtest::RgbeRleScanline(texels));

    VRTexture* t = Load("flat.hdr", kTexFloatCubeMap);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, kTextureFloat2D);  // one picture is no cube map
    EXPECT_EQ(t->channels, 3);
    EXPECT_EQ(t->width, 3);
    EXPECT_EQ(t->height, 2);
    EXPECT_EQ(t->internalFormat, static_cast<uint32_t>(GL_RGB32F_ARB));
    // Floats 15 to 17 are pixel 5, the last pixel of the 3 × 2 picture.
    EXPECT_EQ(std::vector<float>(t->floatPixels + 15, t->floatPixels + 18), (std::vector<float>{100, 256, 0}));
    manager->BindTexture(t, 0, 0);
    // Float 3 is the red of pixel 1: 10 × 2 = 20.
    EXPECT_EQ(TexImage<float>(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, 18)[3], 20.0f);

    VRTexture* rle = Load("rle.HDR", 0);
    ASSERT_NE(rle, nullptr);
    EXPECT_EQ(rle->width, 8);
    EXPECT_EQ(rle->height, 1);
    // Floats 21 to 23 are pixel 7, decoded from the run-length scanline.
    EXPECT_EQ(std::vector<float>(rle->floatPixels + 21, rle->floatPixels + 24), (std::vector<float>{7, 1, 2}));
}

// A Radiance picture that gives no texture says so once, naming the file as
// it was asked for, with its size when its header gave it and why; the
// reader's own message for a file it cannot read goes to standard error
// (none for a size line it reads, of sides no picture has). A picture whose texture
// would pass the image limits (its floats and the GL's copy of them) is
// refused from its header, before anything is allocated for it.
TEST_F(TextureSourcesTest, RadianceFailuresGiveNoTexture) {
    Write("noformat.hdr", "#?RADIANCE\n\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n");
    Write("short.hdr", qemtest::RgbeHeaderBytes(2, 2) + std::string(7, '\x01'));
    // These two headers state sizes the limits refuse, and no pixel data follows them.
    Write("giant.hdr", qemtest::RgbeHeaderBytes(100000, 100000));
    Write("past.hdr", qemtest::RgbeHeaderBytes(8192, 5400));
    // Sizes read as written: none is too large, none wraps.
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
    Write("negative.hdr", header + "-Y -5 +X 10\n" + std::string(200, '\x01'));
    Write("zero.hdr", header + "-Y 5 +X 0\n");
    Write("wrapping.hdr", header + "-Y 99999999999 +X 99999999999\n");
    Write("minus0.hdr", header + "-Y -0 +X 3\n");
    Write("past32.hdr", header + "-Y 2147483648 +X 1\n");
    Write("nosize.hdr", header + "-Y 5 X 5\n");
    const struct {
        const char* name;
        std::string err;
        std::string reason;
    } cases[] = {
        {"noformat.hdr", "RGBE bad file format: no FORMAT specifier found\n", "no FORMAT specifier found"},
        {"short.hdr", "RGBE read error: ", "2 x 2 texels, its data end early"},
        {"giant.hdr", "", "100000 x 100000 texels, too large to read"},
        {"past.hdr", "", "8192 x 5400 texels, too large to read"},
        // A size line that is one, of sides no picture has: the warning alone.
        {"negative.hdr", "", "bad image size specifier"},
        {"zero.hdr", "", "bad image size specifier"},
        {"wrapping.hdr", "", "bad image size specifier"},
        {"minus0.hdr", "", "bad image size specifier"},
        {"past32.hdr", "", "bad image size specifier"},
        {"nosize.hdr", "RGBE bad file format: missing image size specifier\n", "missing image size specifier"},
    };
    // err holds what the reader printed. It is compared by prefix, because a read error may go on
    // with more text.
    for (const auto& c : cases) {
        std::string err;
        warnings.clear();
        EXPECT_EQ(Load(c.name, 0, &err), nullptr) << c.name;
        if (c.err.empty())
            EXPECT_EQ(err, "") << c.name;
        else
            EXPECT_EQ(err.substr(0, c.err.size()), c.err) << c.name;
        // In every case, exactly one warning names the file and gives the reason.
        EXPECT_EQ(warnings, std::vector<std::string>{"VRTextureManager : Unsupported format: " + std::string(c.name) +
                                                       " (" + c.reason + ")"});
    }
    EXPECT_EQ(manager->First(), nullptr);
}

TEST_F(TextureSourcesTest, RadianceCubeMapOfSixFiles) {
    // Face f: a 2 x 2 picture of (f + 1, 10, 20) with exponent 128 + 8.
    for (int f = 0; f < 6; ++f) {
        std::string face = qemtest::RgbeHeaderBytes(2, 2);
        // Exponent 136 leaves the mantissas as they are, so face f's texels are (f + 1, 10, 20).
        for (int i = 0; i < 4; ++i) face += std::string{char(f + 1), 10, 20, char(136)};
        Write("HDRCsky" + std::to_string(f) + ".hdr", face);  // asked for as ".HDR"
    }
    VRTexture* t = Load("HDRCsky0.hdr", 0);
    ASSERT_NE(t, nullptr);
    // Asking for the first of the six numbered files gives one float cube map of 2 × 2 faces.
    EXPECT_EQ(t->kind, kTextureFloatCubeMap);
    EXPECT_EQ(t->width, 2);
    EXPECT_EQ(t->height, 2);
    manager->BindTexture(t, 0, 0);
    for (int f = 0; f < 6; ++f) {
        // The upload takes the floats in blue-green-red order.
        const auto texels = TexImage<float>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB, GL_FLOAT, 12);
        EXPECT_EQ(std::vector<float>(texels.begin(), texels.begin() + 3), (std::vector<float>{20, 10, float(f + 1)}))
            << "face " << f;
    }
}

TEST_F(TextureSourcesTest, RadianceCubeMapNeedsSixFacesOfOneSize) {
    for (int f = 0; f < 6; ++f) {
        // Only face 4 is 3 × 3. The other faces match the first face, so the warning names face 4.
        const int side = f == 4 ? 3 : 2;
        const size_t bytes = static_cast<size_t>(side * side) * 4;
        Write("HDRCodd" + std::to_string(f) + ".hdr",
              qemtest::RgbeHeaderBytes(side, side) + std::string(bytes, '\x01'));
        // The gap set has no face 2, so its load stops with a "not found" warning for that face.
        if (f != 2) Write("HDRCgap" + std::to_string(f) + ".hdr", qemtest::RgbeHeaderBytes(2, 2) + std::string(16, 1));
        // Every face in the wide set is 4 × 2, so the square check already refuses face 0.
        Write("HDRCwide" + std::to_string(f) + ".hdr", qemtest::RgbeHeaderBytes(4, 2) + std::string(32, 1));
    }
    EXPECT_EQ(Load("HDRCodd0.hdr", 0), nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{"VRTextureManager : Unsupported format: HDRCodd4.HDR (3 x 3 "
                                                 "texels, not the size of the first face)"});
    warnings.clear();
    EXPECT_EQ(Load("HDRCwide0.hdr", 0), nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{"VRTextureManager : Unsupported format: HDRCwide0.HDR (4 x 2 "
                                                 "texels, a cube map's faces are square)"});
    warnings.clear();
    EXPECT_EQ(Load("HDRCgap0.hdr", 0), nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{"VRTextureManager : Texture not found: \"HDRCgap2.HDR\"\n"});
    // Six faces are held together: each alone would fit.
    for (int f = 0; f < 6; ++f) Write("HDRCbig" + std::to_string(f) + ".hdr", qemtest::RgbeHeaderBytes(2720, 2720));
    warnings.clear();
    EXPECT_EQ(Load("HDRCbig0.hdr", 0), nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{"VRTextureManager : Unsupported format: HDRCbig0.HDR (2720 x 2720 "
                                                 "texels, too large to read as six faces)"});
    // None of the refused cube maps leaves a texture in the manager.
    EXPECT_EQ(manager->First(), nullptr);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
