/*
 * Tests the texture manager from its pure helpers up to GL uploads. The helpers are the
 * power-of-two size rule, nearest-texel resizing and the PPM reader. Above them come loading PNG,
 * JPEG, TIFF and PPM files, building records from buffers or procedurally, binding with its
 * filters, compressed mip levels and display lists, and the lifetimes of records and their refs.
 * Records come from GetTexture, CreateTextureFromBuffer or CreateProceduralTexture and keep their
 * texels in `pixels` until BindTexture uploads them, after which `pixels` is null. Tests set the
 * globals TextureQuality, GLExtensionFlags, MaxTextureSize and TextureRoundingTolerance before the
 * call that reads them, and check the fixture's `warnings` list.
 */
#include "scene/VRTextureManager.h"

// Defining this before the first GL header makes glext.h declare the extension prototypes called
// directly below, such as glGetCompressedTexImage and glActiveTexture.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/BlockingWait.h"
#include "platform/GlContext.h"
#include "scene/EngineServices.h"
#include "scene/SceneGlobals.h"
#include "scene/TextureGL.h"
#include "support/ImageFiles.h"
#include "support/PictureFiles.h"
#include "support/TextureFixture.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

// Returns a malloc block holding the bytes, so a call that takes over its input buffer gets one of
// its own; the vector passed in stays with the caller.
uint8_t* CopyOf(const std::vector<uint8_t>& bytes) {
    auto* p = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// Copies the record's CPU texels, or returns an empty vector once they are gone (after an upload),
// so a comparison fails visibly instead of reading through null.
std::vector<uint8_t> Pixels(const VRTexture* t, size_t bytes) {
    return t->pixels ? std::vector<uint8_t>(t->pixels, t->pixels + bytes) : std::vector<uint8_t>();
}

// Queries an integer parameter of whatever texture is bound on `target`; v starts at 0 so a failed
// query reads as 0.
GLint TexParameter(GLenum target, GLenum name) {
    GLint v = 0;
    glGetTexParameteriv(target, name, &v);
    return v;
}

using TextureManagerTest = qemtest::TextureFixture;
using qemtest::Dxt1Solid;
using qemtest::TexBytes;

// ---- pure parts

TEST(TextureSizeRule, RoundsToPowersOfTwoWithinToleranceAndMaximum) {
    // W and H are the expected texture sides; wx and hx are the relative change from the picture,
    // (W - w) / w before any cap. For 300 with tolerance 1 the side goes up to 512, giving
    // 212/300; with tolerance 0.25 it goes down to 256, giving -44/300. For 5000 with a maximum of
    // 4096 the excess is still taken from 8192: (8192 - 5000) / 5000 = 3192/5000, and `reduced` is
    // set. A maximum of 0 gives 1 x 1.
    struct Case {
        int32_t w, h;
        float tolerance;
        int32_t max;
        int32_t W, H;
        float wx, hx;
        bool reduced;
    } cases[] = {
        {300, 200, 1.0f, 1024, 512, 256, 212.0f / 300, 56.0f / 200, false},
        {300, 200, 0.25f, 1024, 256, 128, -44.0f / 300, -72.0f / 200, false},
        {256, 64, 0.0f, 1024, 256, 64, 0, 0, false},
        {3, 5, 0.0f, 1024, 2, 4, -1.0f / 3, -1.0f / 5, false},
        {1, 1, 0.0f, 1024, 1, 1, 0, 0, false},
        {5000, 100, 1.0f, 4096, 4096, 128, 3192.0f / 5000, 28.0f / 100, true},
        {(1 << 30) + 1, 1, 1.0f, 16384, 16384, 1, 1.0f, 0, true},
        {8, 8, 1.0f, 0, 1, 1, 0, 0, true},
    };
    // Each case runs through the one free function, with no GL or manager involved.
    for (const Case& c : cases) {
        const TextureSize s = ComputeTextureSize(c.w, c.h, c.tolerance, c.max);
        EXPECT_EQ(s.width, c.W) << c.w << "x" << c.h << " tolerance " << c.tolerance;
        EXPECT_EQ(s.height, c.H) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(s.widthExcess, c.wx) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(s.heightExcess, c.hx) << c.w << "x" << c.h;
        EXPECT_EQ(s.reduced, c.reduced) << c.w << "x" << c.h;
    }
}

// One channel, 40000 texels wide, shrunk to 4: the step is 10000, so texels 0, 10000, 20000 and
// 30000 are taken. Their bytes are distinct because the fill repeats every 251 values.
TEST(ResizeImageNearest, TakesTheNearestTexelInSixtyFourBitSteps) {
    // 40000 << 16 does not fit 32 bits.
    std::vector<uint8_t> wide(40000);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>(i % 251);
    // The last argument is false here and the input is a malloc copy, while the later calls pass
    // true with the vector's own storage and free only the result.
    uint8_t* out = ResizeImageNearest(CopyOf(wide), 40000, 1, 4, 1, 1, false);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4),
              (std::vector<uint8_t>{0, 10000 % 251, 20000 % 251, 30000 % 251}));
    std::free(out);

    // A 2 x 2 RGB picture made 4 x 1: each texel of row 0 appears twice and row 1 is dropped.
    const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2
    out = ResizeImageNearest(const_cast<uint8_t*>(rgb.data()), 2, 2, 4, 1, 3, true);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}));
    std::free(out);
    // Same size in and out: the result equals the input byte for byte.
    out = ResizeImageNearest(const_cast<uint8_t*>(rgb.data()), 2, 2, 2, 2, 3, true);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12), rgb);
    std::free(out);
    // A requested width of 0 counts as 1, so the result is 1 x 3 texels of 2 channels, 6 zero
    // bytes.
    out = ResizeImageNearest(nullptr, 0, 0, 0, 3, 2, true);  // a side of 0 counts as 1
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(6, 0));
    std::free(out);
}

// A good file gives 3 channels and the texels in file order. A decimal sample of 300 under a
// maximum of 255 keeps its low byte, 44. Every short read, missing size, negative or zero side, or
// side that overflows its integer gives null. A header promising 40000 x 40000 x 3 bytes over a
// 64-byte body fails as well.
TEST(ReadPpm, ChecksEveryReadAndSize) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        int32_t w, h;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"raw", "P6\n2 1\n255\n" + std::string("\x01\x02\x03\x04\x05\x06", 6), true, 2, 1, {1, 2, 3, 4, 5, 6}},
        {"decimal with comment words", "P3\n# made by hand\n1 2\n255\n1 2 3\n300 0 7\n", true, 1, 2,
         {1, 2, 3, 44, 0, 7}},
        {"raw one byte short", "P6\n2 1\n255\n" + std::string(5, 'x'), false, 0, 0, {}},
        {"decimal one sample short", "P3 1 2 255 1 2 3 4 5", false, 0, 0, {}},
        {"no size", "P6\n", false, 0, 0, {}},
        {"size over the file", "P6 40000 40000 255\n" + std::string(64, 'x'), false, 0, 0, {}},
        {"negative width", "P6 -2 1 255\n" + std::string(6, 'x'), false, 0, 0, {}},
        {"zero height", "P6 2 0 255\n" + std::string(6, 'x'), false, 0, 0, {}},
        {"width beyond 64 bits", "P6 99999999999999999999 1 255\n" + std::string(6, 'x'), false, 0, 0, {}},
        {"height beyond 32 bits", "P6 1 99999999999 255\n" + std::string(6, 'x'), false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        // fmemopen needs a writable buffer, hence the copy of the case's bytes.
        FILE* f = fmemopen(&bytes[0], bytes.size(), "rb");
        int32_t w = 0, h = 0, channels = 0;
        uint8_t* pixels = ReadPpm(f, &w, &h, &channels);
        std::fclose(f);
        EXPECT_EQ(pixels != nullptr, c.ok) << c.name;
        if (pixels) {
            EXPECT_EQ(w, c.w) << c.name;
            EXPECT_EQ(h, c.h) << c.name;
            EXPECT_EQ(channels, 3) << c.name;
            EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + c.pixels.size()), c.pixels) << c.name;
        }
        // Freeing null is a no-op, so every case frees whatever came back.
        std::free(pixels);
    }
}

// ---- files

TEST_F(TextureManagerTest, PngIsRoundedUpAndSharedByPath) {
    // A 300 x 200 RGB picture of one grey level, which must round up to 512 x 256.
    std::vector<uint8_t> rgb(300 * 200 * 3, 90);
    Write("wall.png", qemtest::PngBytes(300, 200, 3, rgb));
    VRTexture* t = manager->GetTexture("wall.png", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 512);
    EXPECT_EQ(t->height, 256);
    EXPECT_EQ(t->imageWidth, 300);
    EXPECT_EQ(t->imageHeight, 200);
    EXPECT_EQ(t->channels, 3);
    EXPECT_EQ(t->format, static_cast<uint32_t>(GL_RGB));
    EXPECT_EQ(t->internalFormat, static_cast<uint32_t>(GL_RGB8));
    // The record's name is the full path under the scratch folder, not the name asked for.
    EXPECT_STREQ(t->name, (scratch.Path() + "wall.png").c_str());
    // A second request with other flags returns the cached record rather than loading again.
    EXPECT_EQ(manager->GetTexture("wall.png", 0x4), t);
    // Another spelling of the same file is the same record.
    EXPECT_EQ(manager->GetTexture("WALL.PNG", 0), t);
    EXPECT_TRUE(warnings.empty());

    // The upload gives the record a GL name and drops its CPU texels. Byte 3 * 700 is texel 700,
    // in row 1 at column 188 of the 512-wide level, inside the stretched picture, so it reads 90.
    manager->BindTexture(t, 0, 0);
    EXPECT_NE(t->glName, 0u);
    EXPECT_EQ(t->pixels, nullptr);
    EXPECT_EQ(TexBytes(GL_TEXTURE_2D, 0, GL_RGB, 512 * 256 * 3)[3 * 700], 90);
}

// Pictures made smaller or larger for their texture keep the texels they
// had when the whole picture was decoded first and scaled by gluScaleImage
// (nearest texels for four channels), within a step of rounding. gluScaleImage
// wrapped the opposite edge into the outermost texels of a side it enlarged;
// those are left out. A JPEG decoded smaller by its own scaled inverse DCT
// at half its size or less is held to the average difference of a resampler.
TEST_F(TextureManagerTest, PicturesKeepTheirTexelsAtTheirTexturesSize) {
    // Builds test pictures. An LCG over the common constants gives noise, of which `noise >> 28`
    // adds 0 to 15. The ring term adds 40 where the squared distance from (120, 90), divided by
    // 900, is odd. The non-photo pattern `i * 7` wraps modulo 256, so neighbouring texels always
    // differ.
    const auto pattern = [](int w, int h, int channels, bool photo) {
        std::vector<uint8_t> v(static_cast<size_t>(w) * h * channels);
        uint32_t noise = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < channels; ++k) {
                    noise = noise * 1103515245u + 12345u;
                    const size_t i = (static_cast<size_t>(y) * w + x) * channels + k;
                    // A photograph's gradients and rings with a little noise, or
                    // texels that change at every step.
                    const int ring = ((x - 120) * (x - 120) + (y - 90) * (y - 90)) / 900 % 2 ? 40 : 0;
                    v[i] = photo ? static_cast<uint8_t>(std::min(255, x / 3 + y / 2 * k + ring + int(noise >> 28)))
                                 : static_cast<uint8_t>(i * 7);
                }
        return v;
    };
    // Each case is a file name and bytes, the globals to load it under, the expected texture size
    // and channel count, and how close the result must be to the reference.
    const struct {
        const char* name;
        std::string bytes;
        float tolerance;
        int32_t maxSize;
        int32_t width, height, channels;  // of the texture
        double meanDifference;            // 0: within one step everywhere
    } cases[] = {
        {"photo.jpg", qemtest::JpegBytes(300, 200, 3, pattern(300, 200, 3, true)), 1.0f, 1024, 512, 256, 3, 0},
        {"photo0.jpg", qemtest::JpegBytes(300, 200, 3, pattern(300, 200, 3, true)), 0.0f, 1024, 256, 128, 3, 0},
        {"photo64.jpg", qemtest::JpegBytes(300, 200, 3, pattern(300, 200, 3, true)), 1.0f, 64, 64, 64, 3, 1.5},
        {"steps.png", qemtest::PngBytes(300, 200, 3, pattern(300, 200, 3, false)), 1.0f, 1024, 512, 256, 3, 0},
        {"steps0.png", qemtest::PngBytes(300, 200, 3, pattern(300, 200, 3, false)), 0.0f, 1024, 256, 128, 3, 0},
        {"steps64.tif", qemtest::TiffBytes(300, 200, 3, pattern(300, 200, 3, false)), 1.0f, 64, 64, 64, 3, 0},
        // Sixty-four times narrower: whole blocks are averaged first.
        {"wide.png", qemtest::PngBytes(4100, 40, 3, pattern(4100, 40, 3, true)), 1.0f, 64, 64, 64, 3, 0},
        {"grey.jpg", qemtest::JpegBytes(8, 6, 1, pattern(8, 6, 1, true)), 1.0f, 1024, 8, 8, 3, 0},
        {"rgb.tif", qemtest::TiffBytes(8, 6, 3, pattern(8, 6, 3, false)), 1.0f, 1024, 8, 8, 3, 0},
        {"alpha.tif", qemtest::TiffBytes(8, 6, 4, pattern(8, 6, 4, false)), 0.0f, 1024, 8, 4, 4, 0},
        {"alpha.png", qemtest::PngBytes(8, 6, 2, pattern(8, 6, 2, false)), 1.0f, 1024, 8, 8, 4, 0},
        {"small.png", qemtest::PngBytes(3, 2, 3, pattern(3, 2, 3, false)), 1.0f, 1024, 4, 2, 3, 0},
        {"cells.png", qemtest::PngBytes(24, 16, 3, pattern(24, 16, 3, false)), 1.0f, 1024, 32, 16, 3, 0},
        {"six.ppm", qemtest::PpmBytes(6, 5, pattern(6, 5, 3, false)), 1.0f, 1024, 8, 8, 3, 0},
    };
    // Both globals are set before GetTexture because they are read when the file is loaded and
    // sized.
    for (const auto& c : cases) {
        Write(c.name, c.bytes);
        TextureRoundingTolerance = c.tolerance;
        MaxTextureSize = c.maxSize;
        VRTexture* t = manager->GetTexture(c.name, 0);
        ASSERT_NE(t, nullptr) << c.name;
        ASSERT_EQ(t->width, c.width) << c.name;
        ASSERT_EQ(t->height, c.height) << c.name;
        ASSERT_EQ(t->channels, c.channels) << c.name;
        int32_t w = 0, h = 0, channels = 0;
        // The whole picture is decoded again at its own size, to build the reference scaling from
        // it.
        uint8_t* whole = manager->LoadImageFile((scratch.Path() + c.name).c_str(), &w, &h, &channels);
        ASSERT_NE(whole, nullptr) << c.name;
        ASSERT_EQ(channels, c.channels) << c.name;
        // The record's image size is the picture's, capped at the texture's side when the picture
        // was reduced.
        EXPECT_EQ(t->imageWidth, std::min(w, c.width)) << c.name;
        EXPECT_EQ(t->imageHeight, std::min(h, c.height)) << c.name;
        // The reference is built by nearest texels for four channels and by gluScaleImage
        // otherwise.
        std::vector<uint8_t> former(static_cast<size_t>(c.width) * c.height * channels);
        if (channels == 4) {
            uint8_t* nearest = ResizeImageNearest(whole, w, h, c.width, c.height, 4, true);
            std::copy(nearest, nearest + former.size(), former.begin());
            std::free(nearest);
        } else {
            // With an alignment of 1, rows whose byte width is not a multiple of 4, such as 3
            // texels of RGB, are read and written without padding.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            ASSERT_EQ(gluScaleImage(GL_RGB, w, h, GL_UNSIGNED_BYTE, whole, c.width, c.height, GL_UNSIGNED_BYTE,
                                    former.data()),
                      0);
        }
        std::free(whole);
        // On a side the texture enlarges, the first and last texels are skipped. For a 3-wide
        // picture in a 4-wide texture, x runs from 1 to 2.
        const int32_t x0 = c.width > w ? 1 : 0, x1 = c.width > w ? c.width - 1 : c.width;
        const int32_t y0 = c.height > h ? 1 : 0, y1 = c.height > h ? c.height - 1 : c.height;
        int most = 0;
        double sum = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                for (int32_t k = 0; k < channels; ++k) {
                    const size_t i = (static_cast<size_t>(y) * c.width + x) * channels + k;
                    const int d = std::abs(int(t->pixels[i]) - int(former[i]));
                    most = std::max(most, d);
                    sum += d;
                }
        // The divisor is kept at least 1, so an empty compared area cannot divide by zero.
        const double mean = sum / std::max(1, (x1 - x0) * (y1 - y0) * channels);
        // A mean of 0 in the case means every byte must be within 1; otherwise only the mean is
        // bounded.
        if (c.meanDifference == 0) {
            EXPECT_LE(most, 1) << c.name;
        } else {
            EXPECT_LE(mean, c.meanDifference) << c.name << ", most " << most;
        }
    }
    // The three textures held to 64 texels a side say so.
    EXPECT_EQ(warnings.size(), 3u);
}

// A 4 x 2 RGBA picture already has power-of-two sides, so its texels must come back unchanged in
// file order.
TEST_F(TextureManagerTest, PngBytesArriveTopRowFirst) {
    std::vector<uint8_t> rgba(4 * 2 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    Write("exact.png", qemtest::PngBytes(4, 2, 4, rgba));
    std::vector<uint8_t> grey = {0, 50, 100, 150};
    Write("grey.png", qemtest::PngBytes(2, 2, 1, grey));

    VRTexture* t = manager->GetTexture("exact.png", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Pixels(t, rgba.size()), rgba);
    VRTexture* g = manager->GetTexture("grey.png", 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->channels, 3);  // grey becomes RGB bytes
    EXPECT_EQ(Pixels(g, 12), (std::vector<uint8_t>{0, 0, 0, 50, 50, 50, 100, 100, 100, 150, 150, 150}));
}

// JPEG and TIFF pictures as PNG ones: 8-bit RGB(A) texels, the top row
// first, grey ones as RGB.
TEST_F(TextureManagerTest, JpegAndTiffBytesArriveTopRowFirst) {
    std::vector<uint8_t> rgba(4 * 2 * 4);
    // Alpha is kept at 255, and the RGB copy below drops every fourth byte, so the 3- and
    // 4-channel TIFFs hold the same colours.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3) rgb.push_back(rgba[i]);
    const std::vector<uint8_t> grey = {0, 50, 100, 150};
    Write("exact.tif", qemtest::TiffBytes(4, 2, 3, rgb));
    Write("alpha.tif", qemtest::TiffBytes(4, 2, 4, rgba));
    Write("grey.tif", qemtest::TiffBytes(2, 2, 1, grey));
    const struct {
        const char* name;
        int channels;
        std::vector<uint8_t> pixels;
    } exact[] = {
        {"exact.tif", 3, rgb},
        {"alpha.tif", 4, rgba},
        {"grey.tif", 3, {0, 0, 0, 50, 50, 50, 100, 100, 100, 150, 150, 150}},
    };
    for (const auto& c : exact) {
        VRTexture* t = manager->GetTexture(c.name, 0x40000);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->channels, c.channels) << c.name;
        EXPECT_EQ(Pixels(t, c.pixels.size()), c.pixels) << c.name;
    }

    // A dark top half over a light bottom half: JPEG keeps them within a
    // few levels.
    std::vector<uint8_t> halves(16 * 16 * 3);
    // The first half of the bytes, rows 0 to 7, is dark at 30 and the rest light at 220.
    for (size_t i = 0; i < halves.size(); ++i) halves[i] = i < halves.size() / 2 ? 30 : 220;
    Write("halves.jpg", qemtest::JpegBytes(16, 16, 3, halves));
    // The grey picture takes the first 256 bytes, all inside the dark 384, so every grey texel is
    // 30.
    Write("halves.jpeg", qemtest::JpegBytes(16, 16, 1, std::vector<uint8_t>(halves.begin(), halves.begin() + 256)));
    for (const char* name : {"halves.jpg", "halves.jpeg"}) {
        VRTexture* t = manager->GetTexture(name, 0x40000);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->channels, 3) << name;
        const std::vector<uint8_t> texels = Pixels(t, halves.size());
        ASSERT_EQ(texels.size(), halves.size()) << name;
        // The grey file holds the top half alone: light from row 8 on only in the RGB one.
        const bool greyFile = std::string(name) == "halves.jpeg";
        // The sampled bytes are byte 0, row 7 texel 1 channel 2 (dark), row 9 texel 0 channel 2
        // (light in the RGB file), and the last byte (light).
        for (const size_t at : {size_t{0}, size_t{3 * 16 * 7 + 5}, size_t{3 * 16 * 9 + 2}, texels.size() - 1}) {
            const int expected = greyFile ? 30 : halves[at];
            EXPECT_NEAR(texels[at], expected, 8) << name << " byte " << at;
        }
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(TextureManagerTest, FilesThatGiveNoTextureWarn) {
    // The body is a valid PPM but the name has no extension, and it is still refused.
    Write("noext", "P6 1 1 255\n123");
    Write("broken.png", "this is not a picture");
    // The header promises 4 x 4 x 3 = 48 bytes and only 3 follow.
    Write("short.ppm", "P6 4 4 255\nxyz");
    // Damaged pictures: a strip 2.75 GB past the end, a chunk cut short, a
    // JPEG that ends inside its data.
    Write("past.tif", qemtest::TiffStripPastEnd(2750000000u));
    Write("cut.png", qemtest::PngCutInChunk());
    const std::string jpeg = qemtest::JpegBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 77));
    // Drops the last 20 bytes, so the JPEG ends inside its coded data.
    Write("cut.jpg", jpeg.substr(0, jpeg.size() - 20));
    struct Case {
        const char* name;
        std::vector<std::string> warnings;
    } cases[] = {
        {"missing.png", {"VRTextureManager : Texture not found: \"missing.png\"\n"}},
        {"noext", {"VRTextureManager : Unsupported format: noext"}},
        {"broken.png", {"VRTextureManager : Unsupported format: broken.png"}},
        {"short.ppm", {"VRTextureManager : Unsupported format: short.ppm"}},
        {"past.tif", {"VRTextureManager : Unsupported format: past.tif"}},
        {"cut.png", {"VRTextureManager : Unsupported format: cut.png"}},
        {"cut.jpg", {"VRTextureManager : Unsupported format: cut.jpg"}},
    };
    // Loaded whole too (the flags that keep a picture's size), each once.
    for (const int32_t flags : {0, kTexKeepSize, kTexTopLeft | kTexNoMipmaps})
        for (const Case& c : cases) {
            // Cleared per call, so each case must produce exactly its own one warning under every
            // set of flags.
            warnings.clear();
            EXPECT_EQ(manager->GetTexture(c.name, flags), nullptr) << c.name;
            EXPECT_EQ(warnings, c.warnings) << c.name << " flags " << flags;
        }
    warnings.clear();
    // A 300-character name is reported whole in the warning.
    const std::string longName(300, 'a');
    EXPECT_EQ(manager->GetTexture((longName + ".png").c_str(), 0), nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{"VRTextureManager : Texture not found: \"" + longName + ".png\"\n"});
    // None of the failed loads leaves a record in the manager's list.
    EXPECT_EQ(manager->First(), nullptr);
}

TEST_F(TextureManagerTest, PpmFiles) {
    std::vector<uint8_t> rgb(6 * 5 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i);
    Write("six.ppm", qemtest::PpmBytes(6, 5, rgb));
    // The name's extension is in capitals and the body is decimal with a comment line: 2 x 2 is
    // kept as it is.
    Write("two.PPM", "P3\n# made by hand\n2 2\n255\n255 0 0  0 255 0\n0 0 255  1 2 3\n");
    VRTexture* six = manager->GetTexture("six.ppm", 0);
    ASSERT_NE(six, nullptr);
    // A 6 x 5 picture goes to an 8 x 8 texture, with the picture's own size in imageWidth and
    // imageHeight.
    EXPECT_EQ(six->width, 8);
    EXPECT_EQ(six->height, 8);
    EXPECT_EQ(six->imageWidth, 6);
    EXPECT_EQ(six->imageHeight, 5);
    VRTexture* two = manager->GetTexture("two.PPM", 0);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->width, 2);
    EXPECT_EQ(Pixels(two, 12), (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3}));
}

// ---- buffers and procedural textures

TEST_F(TextureManagerTest, FormatsFollowQualityAndFlags) {
    // Quality 0 picks the small internal formats (RGBA4, RGB5, L4A4). Quality 1 with extension bit
    // 1 picks S3TC, and 8-bit formats without it. kTexBgr gives GL_BGR. A count of 5 is stored as
    // one channel of GL_ALPHA16. When two DXT flags are set, DXT1 wins over DXT5, DXT1Alpha over
    // DXT3, and DXT3 over DXT5.
    struct Case {
        int32_t channels, flags, quality, extensions;
        uint32_t format, internal;
        int32_t storedChannels;
    } cases[] = {
        {4, 0, 0, 0, GL_RGBA, GL_RGBA4, 4},
        {4, 0, 1, 1, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4},
        {4, 0, 1, 0, GL_RGBA, GL_RGBA8, 4},
        {3, 0, 0, 0, GL_RGB, GL_RGB5, 3},
        {3, 0, 1, 1, GL_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3},
        {3, kTexBgr, 2, 1, GL_BGR, GL_RGB8, 3},
        {2, 0, 0, 0, GL_LUMINANCE_ALPHA, GL_LUMINANCE4_ALPHA4, 2},
        {2, 0, 1, 1, GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8, 2},
        {1, 0, 0, 0, GL_ALPHA, GL_ALPHA8, 1},
        {5, 0, 2, 0, GL_ALPHA, GL_ALPHA16, 1},
        {3, kTexDxt1 | kTexDxt5, 2, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3},
        {4, kTexDxt1Alpha | kTexDxt3, 2, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4},
        {4, kTexDxt3 | kTexDxt5, 2, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4},
        {4, kTexDxt5, 2, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4},
    };
    for (const Case& c : cases) {
        // Both globals are read when the record is created, so they are set first for each case.
        TextureQuality = c.quality;
        GLExtensionFlags = c.extensions;
        // 320 zero bytes cover 4 x 4 texels at any channel count used here.
        VRTexture* t = manager->CreateTextureFromBuffer("f", CopyOf(std::vector<uint8_t>(64 * 5)), 4, 4, c.channels,
                                                        c.flags, 0, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->format, c.format) << c.channels << " flags " << c.flags << " quality " << c.quality;
        EXPECT_EQ(t->internalFormat, c.internal) << c.channels << " flags " << c.flags << " quality " << c.quality;
        EXPECT_EQ(t->channels, c.storedChannels) << c.channels;
    }
}

TEST_F(TextureManagerTest, OversizedPictureIsReducedWithOneWarning) {
    // A 5000 x 100 RGB buffer against a maximum of 4096 must be cut to 4096 x 128, with one
    // warning naming it.
    MaxTextureSize = 4096;
    VRTexture* t = manager->CreateTextureFromBuffer("big", CopyOf(std::vector<uint8_t>(5000 * 100 * 3, 7)), 5000, 100,
                                                    3, 0, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 4096);
    EXPECT_EQ(t->height, 128);
    EXPECT_EQ(t->imageWidth, 4096);
    EXPECT_EQ(t->imageHeight, 100);
    EXPECT_FLOAT_EQ(t->widthExcess, 3192.0f / 5000);
    EXPECT_EQ(warnings, std::vector<std::string>{"The texture is too large and will be reduced: big"});
    // The last byte lies in row 127, past the picture's 100 rows, and still holds 7: the picture
    // is stretched over the texture, not padded.
    EXPECT_EQ(t->pixels[3 * 4096 * 128 - 1], 7);
}

// A 5 x 3 one-channel picture holding 1 to 15, row by row.
TEST_F(TextureManagerTest, TopLeftPlacementIsClippedToTheTexture) {
    std::vector<uint8_t> picture(5 * 3);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i + 1);
    // Tolerance 0 rounds 5 x 3 down to 4 x 2: the picture is cut.
    TextureRoundingTolerance = 0.0f;
    // kTexTopLeft with tolerance 0: the 4 x 2 texture takes the first four texels of rows 0 and 1
    // (1..4 and 6..9), and the rest is dropped.
    VRTexture* cut = manager->CreateTextureFromBuffer("cut", CopyOf(picture), 5, 3, 1, kTexTopLeft, 0, 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->width, 4);
    EXPECT_EQ(cut->height, 2);
    EXPECT_EQ(cut->imageWidth, 4);
    EXPECT_EQ(Pixels(cut, 8), (std::vector<uint8_t>{1, 2, 3, 4, 6, 7, 8, 9}));
    // Rounded up, the picture sits in the corner.
    TextureRoundingTolerance = 1.0f;
    // Rounded up to 8 x 4, the picture's rows start each 8-wide row and zeros fill the remainder.
    VRTexture* corner = manager->CreateTextureFromBuffer("corner", CopyOf(picture), 5, 3, 1, kTexTopLeft, 0, 0);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->width, 8);
    EXPECT_EQ(corner->height, 4);
    EXPECT_EQ(Pixels(corner, 16), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0}));
}

// Values are scaled by 255 and truncated: 0.5 gives 127 and 0.25 gives 63. For type 1 the raw
// value is truncated and keeps its low byte, so 10.7 gives 10 and 300 gives 44.
TEST_F(TextureManagerTest, ProceduralTextures) {
    const float red[] = {1, 0, 0};
    const float twoValues[] = {10.7f, 300.0f};
    const float half[] = {0.5f, 0.25f, 2.0f, 0.5f};
    struct Case {
        const char* name;
        int32_t type;
        const float* values;
        int32_t count;
        std::vector<uint8_t> firstTexels;
    } cases[] = {
        {"RGB colour", 3, red, 3, {255, 0, 0, 255, 0, 0}},
        {"RGBA colour, alpha 255", 4, red, 3, {255, 0, 0, 255, 255, 0, 0, 255}},
        {"values truncated, low byte", 1, twoValues, 2, {10, 44, 0, 0}},
        {"two channels of a colour", 2, half, 4, {127, 63, 127, 63}},
        {"no values", 2, nullptr, 3, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        VRTexture* t = manager->CreateProceduralTexture(6, 3, c.type, c.values, c.count);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->width, 6) << c.name;
        EXPECT_EQ(t->height, 3) << c.name;
        EXPECT_EQ(t->channels, c.type) << c.name;
        EXPECT_EQ(t->flags, kTexNoMipmaps) << c.name;
        EXPECT_EQ(Pixels(t, c.firstTexels.size()), c.firstTexels) << c.name;
        // The last texel repeats the colour for every type except 1, whose texels past the given
        // values are 0.
        EXPECT_EQ(t->pixels[6 * 3 * c.type - 1], c.type == 1 ? 0 : c.firstTexels.back()) << c.name;
        // Procedural names are 8 lowercase letters.
        ASSERT_EQ(std::strlen(t->name), 8u) << c.name;
        for (const char* p = t->name; *p; ++p) EXPECT_TRUE(*p >= 'a' && *p <= 'z') << t->name;
    }
    // Type 6 gives a float texture of 4 channels. Texel 3 (floats 12 to 15) holds the colour with
    // alpha 1.
    VRTexture* floats = manager->CreateProceduralTexture(2, 2, 6, red, 3);
    ASSERT_NE(floats, nullptr);
    EXPECT_EQ(floats->kind, kTextureFloat2D);
    EXPECT_EQ(floats->channels, 4);
    EXPECT_EQ(std::vector<float>(floats->floatPixels + 12, floats->floatPixels + 16), (std::vector<float>{1, 0, 0, 1}));
    // Type 5 gives a depth texture of the given size, without mipmaps.
    VRTexture* depth = manager->CreateProceduralTexture(3, 5, 5, nullptr, 0);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->kind, kTextureDepth);
    EXPECT_EQ(depth->width, 3);
    EXPECT_EQ(depth->flags, kTexNoMipmaps);

    const int32_t before = static_cast<int32_t>(warnings.size());
    // Types 0 and 7, a zero width, a negative height and 65536 squared are each refused without a
    // warning.
    for (auto [w, h, type] : {std::tuple{4, 4, 0}, {4, 4, 7}, {0, 4, 3}, {4, -1, 3}, {65536, 65536, 4}})
        EXPECT_EQ(manager->CreateProceduralTexture(w, h, type, nullptr, 0), nullptr) << w << " " << h << " " << type;
    EXPECT_EQ(static_cast<int32_t>(warnings.size()), before);
    // Procedural names come from the manager's own generator, not the C library's.
    std::srand(1);
    const int first = std::rand();
    std::srand(1);
    manager->CreateProceduralTexture(1, 1, 1, nullptr, 0);
    EXPECT_EQ(std::rand(), first);
}

// ---- binding and uploading

TEST_F(TextureManagerTest, BoundTextureIsDrawn) {
    const float green[] = {0, 1, 0};
    // A 2 x 2 green texture drawn over the whole window with white vertex colour: the centre pixel
    // is green only if binding also enabled 2D texturing, which is switched off again afterwards.
    VRTexture* t = manager->CreateProceduralTexture(2, 2, 3, green, 3);
    manager->BindTexture(t, 0, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    EXPECT_EQ(ReadPixel(kWidth / 2, kHeight / 2), (qemtest::RgbPixel{0, 255, 0}));
    glDisable(GL_TEXTURE_2D);
}

TEST_F(TextureManagerTest, FiltersFollowTheBindFlags) {
    const float grey[] = {0.5f, 0.5f, 0.5f};
    VRTexture* plain = manager->CreateProceduralTexture(4, 4, 3, grey, 3);
    // kBindLinear selects linear filtering for both magnification and minification.
    manager->BindTexture(plain, kBindLinear, 0);
    EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    // The same record on the same unit: no new bind, the filters follow the flags.
    const GLuint name = plain->glName;
    // Rebinding the same record on the same unit keeps its GL name but still resets the filters,
    // here to nearest.
    manager->BindTexture(plain, 0, 0);
    EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(plain->glName, name);

    VRTexture* mipmapped = manager->CreateTextureFromBuffer("m", CopyOf(std::vector<uint8_t>(48, 9)), 4, 4, 3, 0, 0, 0);
    // A record with mipmaps gets a trilinear minification filter and has the GL generate its
    // levels.
    manager->BindTexture(mipmapped, kBindLinear, 1);
    EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP), GL_TRUE);
    EXPECT_EQ(manager->BoundTexture(1), mipmapped);

    // Binding null on a unit leaves the record already bound there in place.
    manager->BindTexture(nullptr, 0, 1);
    EXPECT_EQ(manager->BoundTexture(1), mipmapped);
    // Two 4 x 4 RGB textures of 48 bytes each have been uploaded: 96.
    EXPECT_EQ(manager->UploadedBytes(), 2 * 48);
    EXPECT_EQ(manager->FrameBytes(), 0);  // first binds upload; later binds count
    // Together these two binds of an already uploaded record add 48 to the frame's count.
    manager->BindTexture(plain, 0, 0);
    manager->BindTexture(plain, kBindAgain, 0);
    EXPECT_EQ(manager->FrameBytes(), 48);
    // BeginFrame clears the frame's byte count and each record's usedThisFrame.
    manager->BeginFrame();
    EXPECT_EQ(manager->FrameBytes(), 0);
    EXPECT_EQ(plain->usedThisFrame, 0);
}

TEST_F(TextureManagerTest, Dxt1LevelsUploadInOrder) {
    // 8 x 8 with three more levels, each of its own colour.
    const std::string data = Dxt1Solid(0xF800) + Dxt1Solid(0xF800) + Dxt1Solid(0xF800) + Dxt1Solid(0xF800) +
                             Dxt1Solid(0x07E0) + Dxt1Solid(0x001F) + Dxt1Solid(0xFFFF);
    VRTexture* t = manager->CreateTextureFromBuffer("dxt", CopyOf({data.begin(), data.end()}), 8, 8, 3,
                                                    kTexDxt1Alpha, 3, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 8);
    manager->BindTexture(t, 0, 0);
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int level = 0; level < 4; ++level) {
        const int side = 8 >> level;
        // The last texel of each level must have that level's colour, so the levels were uploaded
        // in the order given.
        const std::vector<uint8_t> texels = TexBytes(GL_TEXTURE_2D, level, GL_RGB, static_cast<size_t>(side * side * 3));
        EXPECT_EQ(std::vector<uint8_t>(texels.end() - 3, texels.end()),
                  std::vector<uint8_t>(colours[level], colours[level] + 3))
            << "level " << level;
    }
    EXPECT_EQ(t->flags & kTexNoMipmaps, 0);
    // Without levels in the data the record is marked as having none.
    VRTexture* single = manager->CreateTextureFromBuffer("one", CopyOf({data.begin(), data.begin() + 8}), 4, 4, 3,
                                                         kTexDxt1, 0, 0);
    manager->BindTexture(single, kBindLinear, 1);
    // Binding sets kTexNoMipmaps on that record, so even with kBindLinear the minification filter
    // is plain linear.
    EXPECT_EQ(single->flags & kTexNoMipmaps, kTexNoMipmaps);
    EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
}

TEST_F(TextureManagerTest, CubeMapFacesAreReadInBlueGreenRedOrder) {
    // Six 2 x 2 faces, each of one colour given as blue, green, red.
    std::vector<uint8_t> faces;
    for (uint8_t f = 0; f < 6; ++f)
        for (int i = 0; i < 4; ++i) faces.insert(faces.end(), {uint8_t(10 + f), uint8_t(20 + f), uint8_t(30 + f)});
    // Six 2 x 2 faces, each stored as blue, green, red.
    VRTexture* cube = manager->CreateTextureFromBuffer("cube", CopyOf(faces), 2, 2, 3, kTexCubeMap, 0, 0);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->kind, kTextureCubeMap);
    manager->BindTexture(cube, kBindLinear, 0);
    for (uint8_t f = 0; f < 6; ++f) {
        // Each face reads back as red, green, blue, so the stored bytes are taken as BGR.
        const std::vector<uint8_t> texels = TexBytes(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB, 12);
        EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 3),
                  (std::vector<uint8_t>{uint8_t(30 + f), uint8_t(20 + f), uint8_t(10 + f)}))
            << "face " << int(f);
    }
    GLint mode = 0;
    // Binding a cube map sets normal-map texture generation and enables the R coordinate.
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_NORMAL_MAP);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_R));

    // One channel per texel: every face advances by its own size.
    std::vector<uint8_t> alpha;
    // With one channel, face f takes 4 bytes of value 40 * f + 1, so each face starts 4 bytes
    // after the last.
    for (uint8_t f = 0; f < 6; ++f) alpha.insert(alpha.end(), 4, uint8_t(40 * f + 1));
    VRTexture* single = manager->CreateTextureFromBuffer("alpha", CopyOf(alpha), 2, 2, 1, kTexCubeMap, 0, 0);
    manager->BindTexture(single, 0, 1);
    for (uint8_t f = 0; f < 6; ++f)
        EXPECT_EQ(TexBytes(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_ALPHA, 4)[3], uint8_t(40 * f + 1)) << int(f);
}

namespace {

// The compressed blocks of every level of `target` (a 2D texture or a cube
// face) of the texture bound on its target.
std::vector<std::vector<uint8_t>> CompressedLevels(GLenum target) {
    // Reads every level until one reports width 0. It returns empty if any level is not
    // compressed, which lets a caller check that compression happened at all.
    std::vector<std::vector<uint8_t>> levels;
    for (GLint level = 0;; ++level) {
        GLint width = 0, compressed = 0, bytes = 0;
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
        if (width == 0) return levels;
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_COMPRESSED, &compressed);
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &bytes);
        if (!compressed) return {};
        levels.emplace_back(static_cast<size_t>(bytes));
        glGetCompressedTexImage(target, level, levels.back().data());
    }
}

// Bytes of noise from the seed.
std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> noise(bytes);
    // The same LCG as `pattern`; each byte is bits 16 to 23 of the state.
    for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return noise;
}

}  // namespace

// With TextureQuality 1 the GL compresses what it is given; the levels are
// made by the engine from the GL's compressed level 0, block for block what
// the GL's own generator makes, for odd sides, both channel counts and
// blue-green-red data. They follow a write of level 0 as the GL's own
// follow it: a part written (whole blocks, as the GL takes writes of
// compressed levels: inside, at the odd last texels the levels leave out,
// down to a side of 1) or the level given anew at another size.
TEST_F(TextureManagerTest, TexturesTheGlCompressesHaveTheGlsOwnLevels) {
    // Quality 1 with extension bit 1 makes the GL compress the uploads, and the 4096 cap keeps
    // 2048 unreduced.
    TextureQuality = 1;
    GLExtensionFlags = 0x1;
    MaxTextureSize = 4096;
    const struct {
        int32_t width, height, channels, flags;
        LevelZeroWrite write;
    } cases[] = {
        {2048, 2048, 3, 0, {1004, 996, 64, 64, false}},
        {300, 203, 4, kTexKeepSize, {296, 0, 4, 203, false}},
        {17, 5, 3, kTexKeepSize | kTexBgr, {16, 4, 1, 1, false}},
        {8, 64, 4, kTexKeepSize, {4, 60, 4, 4, false}},
        {40, 24, 4, kTexKeepSize, {0, 0, 24, 40, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " flags " + std::to_string(c.flags));
        const std::vector<uint8_t> noise = Noise(static_cast<size_t>(c.width) * c.height * c.channels, 12345);
        VRTexture* t = manager->CreateTextureFromBuffer("noise", CopyOf(noise), c.width, c.height, c.channels,
                                                        c.flags, 0, 0);
        ASSERT_NE(t, nullptr);
        manager->BindTexture(t, kBindLinear, 0);
        const std::vector<std::vector<uint8_t>> made = CompressedLevels(GL_TEXTURE_2D);
        // The GL's own levels of the same picture.
        GLuint own = 0;
        glGenTextures(1, &own);
        glBindTexture(GL_TEXTURE_2D, own);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The reference texture uses the record's formats and the GL's own level generation, so
        // its levels are what the GL makes from the same noise.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t->internalFormat), c.width, c.height, 0, t->format,
                     GL_UNSIGNED_BYTE, noise.data());
        const std::vector<std::vector<uint8_t>> expected = CompressedLevels(GL_TEXTURE_2D);
        // An empty reference would mean the GL did not compress, and every comparison after it
        // would be empty.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(made.size(), expected.size());
        EXPECT_TRUE(made == expected);
        EXPECT_EQ(t->flags & kTexNoMipmaps, 0);
        // The same write of both.
        const LevelZeroWrite& w = c.write;
        const std::vector<uint8_t> texels = Noise(static_cast<size_t>(w.width) * w.height * c.channels, 777);
        // The same texels are written the same way into the engine's texture and into the
        // reference.
        for (const GLuint name : {t->glName, own}) {
            glBindTexture(GL_TEXTURE_2D, name);
            if (w.anew)
                glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t->internalFormat), w.width, w.height, 0, t->format,
                             GL_UNSIGNED_BYTE, texels.data());
            else
                glTexSubImage2D(GL_TEXTURE_2D, 0, w.x, w.y, w.width, w.height, t->format, GL_UNSIGNED_BYTE,
                                texels.data());
        }
        // The manager learns of the write only after it is made, and remakes the texture's levels
        // from level 0 as written.
        manager->LevelZeroWritten(t->glName, w);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The GL's own, remade at the write, against the engine's.
        const std::vector<std::vector<uint8_t>> followed = CompressedLevels(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->glName);
        EXPECT_EQ(CompressedLevels(GL_TEXTURE_2D).size(), followed.size());
        EXPECT_TRUE(CompressedLevels(GL_TEXTURE_2D) == followed) << "after the write";
        glDeleteTextures(1, &own);
    }
    // A stop asked for ends a remake where it is: level 0 alone is left
    // to show, as written.
    VRTexture* t = manager->CreateTextureFromBuffer("stopped", CopyOf(Noise(256 * 256 * 3, 5)), 256, 256, 3,
                                                    kTexKeepSize, 0, 0);
    manager->BindTexture(t, kBindLinear, 0);
    const std::vector<uint8_t> written = Noise(256 * 256 * 3, 6);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t->internalFormat), 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 written.data());
    const std::vector<std::vector<uint8_t>> blocks = CompressedLevels(GL_TEXTURE_2D);
    // With the stop check always true, the remake stops at once. The check is cleared right after
    // so no later wait is stopped.
    SetBlockingWaitStopCheck([] { return true; });
    manager->LevelZeroWritten(t->glName, LevelZeroWrite{0, 0, 0, 0, true});
    SetBlockingWaitStopCheck(nullptr);
    // Only level 0 remains usable, and it keeps the blocks the GL made from the write.
    EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 0);
    EXPECT_TRUE(CompressedLevels(GL_TEXTURE_2D)[0] == blocks[0]);
}

namespace {

// A w x h picture with `texel` repeated; the channel count is the texel's size.
std::vector<uint8_t> Solid(int32_t w, int32_t h, const std::vector<uint8_t>& texel) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * texel.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = texel[i % texel.size()];
    return out;
}

// Level `level` of the 2D texture `name`, w x h RGB texels.
std::vector<uint8_t> Level(GLuint name, GLint level, int32_t w, int32_t h) {
    glBindTexture(GL_TEXTURE_2D, name);
    return TexBytes(GL_TEXTURE_2D, level, GL_RGB, static_cast<size_t>(w) * h * 3);
}

}  // namespace

// The manager's GL work is its own whatever a script left open, bound or
// active: with a display list compiled (in either mode), a larger texture
// bound and another unit active, the half-size copies read from the card,
// the remake of levels after a write of level 0 and a first upload whose
// levels the engine makes reach the engine's textures and nothing past its
// buffers (the sanitizer build sees any write past), and nothing of them
// lands in the list. Where the GL takes names the reads and the remake are
// made at once; through bindings all waits for the list's end.
TEST_F(TextureManagerTest, TheEnginesWorkIsItsOwnWhateverAListLeftOpen) {
    // Quality 1 with extension bit 1, so the textures the engine uploads are compressed and it
    // makes their levels itself.
    TextureQuality = 1;
    GLExtensionFlags = 0x1;
    const std::vector<uint8_t> red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255}, white = {255, 255, 255};
    // Runs the same checks with the manager working on textures by name (1) and through bindings
    // (0), each under both list modes.
    for (const int names : {1, 0}) {
        for (const GLenum mode : {GL_COMPILE, GL_COMPILE_AND_EXECUTE}) {
            SCOPED_TRACE((names ? "by name, " : "through bindings, ") + std::string(mode == GL_COMPILE ? "GL_COMPILE" : "GL_COMPILE_AND_EXECUTE"));
            TextureGL::TakeNamesForTest(names);
            auto make = [&](const char* name, int32_t side, const std::vector<uint8_t>& texel, int32_t flags) {
                return manager->CreateTextureFromBuffer(name, CopyOf(Solid(side, side, texel)), side, side, 3,
                                                        kTexKeepSize | flags, 0, 0);
            };
            // All three are bound once before the list opens, so their texels are already on the
            // card when the copies read them back.
            VRTexture* written = make("written", 256, red, 0);
            VRTexture* levels = make("levels", 128, blue, 0);
            VRTexture* single = make("single", 128, green, kTexNoMipmaps);
            for (VRTexture* t : {written, levels, single}) manager->BindTexture(t, 0, 0);
            GLuint other = 0;
            glGenTextures(1, &other);
            // A 512 x 512 white texture is left bound on unit 0, larger than any of the engine's.
            glBindTexture(GL_TEXTURE_2D, other);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 512, 512, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         Solid(512, 512, white).data());
            const GLuint list = glGenLists(1);
            glNewList(list, mode);
            // Another unit is left active inside the list, as a script might leave it.
            glActiveTexture(GL_TEXTURE1);
            // A write of level 0 made (by name, at once) that the manager is
            // told of, and copies.
            const std::vector<uint8_t> corner = Solid(8, 8, green);
            const auto writeByName =
                reinterpret_cast<PFNGLTEXTURESUBIMAGE2DPROC>(GlEntryPoint("glTextureSubImage2D"));
            writeByName(written->glName, 0, 0, 0, 8, 8, GL_RGB, GL_UNSIGNED_BYTE, corner.data());
            manager->LevelZeroWritten(written->glName, LevelZeroWrite{0, 0, 8, 8, false});
            VRTexture* halfLevels = manager->CreateHalfSizeCopy(levels, 24);
            VRTexture* halfSingle = manager->CreateHalfSizeCopy(single, 24);
            // A copy of a copy (a model's chain of them).
            VRTexture* quarter = manager->CreateHalfSizeCopy(halfLevels, 24);
            ASSERT_TRUE(halfLevels && halfSingle && quarter);
            // By name the copy's texels are read at once; through bindings they only arrive after
            // the list has ended.
            EXPECT_EQ(Pixels(halfLevels, 64 * 64 * 3) == Solid(64, 64, blue), names == 1);
            // A first upload.
            VRTexture* loaded = make("loaded", 256, blue, 0);
            manager->BindTexture(loaded, kBindLinear, 1);
            glEndList();
            // Lets the manager finish the work it held back while the list was open.
            manager->DisplayListEnded();
            glActiveTexture(GL_TEXTURE0);

            // The unrelated texture must be unchanged, so none of the engine's work landed in it.
            EXPECT_EQ(Level(other, 0, 512, 512), Solid(512, 512, white));
            EXPECT_EQ(Pixels(halfLevels, 64 * 64 * 3), Solid(64, 64, blue));
            EXPECT_EQ(Pixels(halfSingle, 64 * 64 * 3), Solid(64, 64, green));
            EXPECT_EQ(Pixels(quarter, 32 * 32 * 3), Solid(32, 32, blue));
            EXPECT_EQ(Level(loaded->glName, 0, 256, 256), Solid(256, 256, blue));
            EXPECT_EQ(Level(loaded->glName, 1, 128, 128), Solid(128, 128, blue));
            // The 8 x 8 green corner halves to 4 x 4 at level 1: texels 0 to 3 of row 0 are green
            // and texel 4 is still red.
            std::vector<uint8_t> followed = Level(written->glName, 1, 128, 128);
            EXPECT_EQ(std::vector<uint8_t>(followed.begin(), followed.begin() + 12), Solid(4, 1, green));
            EXPECT_EQ(std::vector<uint8_t>(followed.begin() + 12, followed.begin() + 15), red);
            // The list, run, uploads nothing again.
            glBindTexture(GL_TEXTURE_2D, loaded->glName);
            // Marks level 0 of `loaded` with green before the list runs.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGB, GL_UNSIGNED_BYTE, corner.data());
            glCallList(list);
            glActiveTexture(GL_TEXTURE0);
            const std::vector<uint8_t> after = Level(loaded->glName, 0, 256, 256);
            // The green survives running the list, so the list holds no upload of `loaded`.
            EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 3), green);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

            glDeleteLists(list, 1);
            glDeleteTextures(1, &other);
            // Removing every record, copies included, keeps the next pass's names and records
            // apart from this one's.
            for (VRTexture* t : {written, levels, single, halfLevels, halfSingle, quarter, loaded})
                manager->RemoveTexture(t, true);
        }
    }
    // Set after both passes, once per test.
    TextureGL::TakeNamesForTest(-1);
}

TEST_F(TextureManagerTest, ThreeDimensionalTextureTakesEverySlice) {
    std::vector<uint8_t> slices;
    for (uint8_t z = 0; z < 2; ++z)
        for (int i = 0; i < 4; ++i) slices.insert(slices.end(), {uint8_t(z), 100, 200, 255});
    VRTexture* t = manager->CreateTextureFromBuffer("vol", CopyOf(slices), 2, 2, 4, kTex3D | kTexNoMipmaps, 0, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, kTexture3D);
    EXPECT_EQ(t->depth, 2);
    manager->BindTexture(t, 0, 0);
    const std::vector<uint8_t> texels = TexBytes(GL_TEXTURE_3D, 0, GL_BGRA, 32);
    // Texel 4, the first of slice 1, reads back in GL_BGRA order exactly as given, so the buffer
    // is taken as BGRA.
    EXPECT_EQ(std::vector<uint8_t>(texels.begin() + 16, texels.begin() + 20), (std::vector<uint8_t>{1, 100, 200, 255}));
    EXPECT_EQ(TexParameter(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R), GL_REPEAT);
}

// ---- lifetimes

TEST_F(TextureManagerTest, RemovalReachesEveryHolder) {
    Write("a.ppm", qemtest::PpmBytes(2, 2, std::vector<uint8_t>(12, 5)));
    VRTexture* t = manager->GetTexture("a.ppm", 0);
    ASSERT_NE(t, nullptr);
    const uint32_t serial = t->serial;
    // Two refs held by different owners must both see the record's removal.
    VRTextureRef material(t), script(t);
    manager->BindTexture(t, 0, 3);
    const GLuint name = t->glName;
    EXPECT_TRUE(glIsTexture(name));
    // Removal with deletion clears both refs, the unit the record was bound on and its place in
    // the list, and deletes its GL name. The ref still reports that it was holding a record.
    EXPECT_EQ(manager->RemoveTexture(t, true), 0);
    EXPECT_EQ(material.Get(), nullptr);
    EXPECT_EQ(script.Get(), nullptr);
    EXPECT_TRUE(script.Held());
    EXPECT_EQ(manager->BoundTexture(3), nullptr);
    EXPECT_EQ(manager->First(), nullptr);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(manager->RemoveTexture(t, true), -1);  // no longer listed: nothing happens

    VRTexture* again = manager->GetTexture("a.ppm", 0);
    ASSERT_NE(again, nullptr);
    // Loading the same file again makes a new record with a new serial, which a fresh ref sees.
    EXPECT_NE(again->serial, serial);
    VRTextureRef later(again);
    EXPECT_EQ(later.Get(), again);

    // A record outside the list is refused, and records outlive the manager
    // for their holders.
    VRTexture outside;
    EXPECT_EQ(manager->RemoveTexture(&outside, true), -1);
    // Destroying the manager clears the refs that still point at its records.
    manager.reset();
    EXPECT_EQ(later.Get(), nullptr);
}

TEST_F(TextureManagerTest, RemovingWithoutDeletingHandsTheRecordOver) {
    VRTexture* t = manager->CreateProceduralTexture(1, 1, 1, nullptr, 0);
    manager->BindTexture(t, 0, 0);
    // Removing without deletion takes the record off the list and off its unit, but leaves it
    // unmarked and keeps its GL name.
    EXPECT_EQ(manager->RemoveTexture(t, false), 0);
    EXPECT_EQ(manager->First(), nullptr);
    EXPECT_EQ(manager->BoundTexture(0), nullptr);
    EXPECT_FALSE(t->removed);
    EXPECT_NE(t->glName, 0u);
    // The record now belongs to the caller, which deletes its GL name, marks it removed and then
    // releases it.
    glDeleteTextures(1, &t->glName);
    t->glName = 0;
    t->removed = true;
    VRTextureRelease(t);
}

TEST_F(TextureManagerTest, HalfSizeCopies) {
    // S3TC: the source's chain from level 1 on; refused without levels.
    const std::string chain = Dxt1Solid(0xF800) + Dxt1Solid(0xF800) + Dxt1Solid(0xF800) + Dxt1Solid(0xF800) +
                              Dxt1Solid(0x07E0) + Dxt1Solid(0x001F) + Dxt1Solid(0xFFFF);
    // The same seven-block DXT1 chain: the 4 x 4 half copy takes levels 1 to 3, the 24 bytes after
    // the first 32.
    VRTexture* dxt = manager->CreateTextureFromBuffer("dxt", CopyOf({chain.begin(), chain.end()}), 8, 8, 3,
                                                      kTexDxt1Alpha, 3, 0);
    VRTexture* half = manager->CreateHalfSizeCopy(dxt, 24);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->width, 4);
    EXPECT_EQ(half->mipCount, 2);
    EXPECT_STREQ(half->name, "dxt");
    EXPECT_EQ(Pixels(half, 24), std::vector<uint8_t>(chain.begin() + 32, chain.end()));
    VRTexture* single = manager->CreateTextureFromBuffer("one", CopyOf({chain.begin(), chain.begin() + 8}), 4, 4, 3,
                                                         kTexDxt1, 0, 0);
    // A DXT record without levels has no half to give, so the copy is refused.
    EXPECT_EQ(manager->CreateHalfSizeCopy(single, 24), nullptr);
    manager->BindTexture(dxt, 0, 0);
    EXPECT_EQ(manager->CreateHalfSizeCopy(dxt, 24), nullptr);  // its pixels went to the card

    // Bytes in memory are shrunk; bytes on the card are read back.
    std::vector<uint8_t> rgba(4 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i);
    // Bytes 0 to 63 in a 4 x 4 RGBA picture; halving keeps texels (0,0), (2,0), (0,2) and (2,2),
    // which are bytes 0, 8, 32 and 40 onward.
    VRTexture* memory = manager->CreateTextureFromBuffer("mem", CopyOf(rgba), 4, 4, 4, kTexNoMipmaps, 0, 0);
    VRTexture* fromMemory = manager->CreateHalfSizeCopy(memory, 24);
    ASSERT_NE(fromMemory, nullptr);
    const std::vector<uint8_t> expected = {0, 1, 2, 3, 8, 9, 10, 11, 32, 33, 34, 35, 40, 41, 42, 43};
    EXPECT_EQ(Pixels(fromMemory, 16), expected);
    manager->BindTexture(memory, 0, 0);
    // Once uploaded, the same halving is read back from the card and gives the same bytes and
    // flags.
    VRTexture* fromCard = manager->CreateHalfSizeCopy(memory, 24);
    ASSERT_NE(fromCard, nullptr);
    EXPECT_EQ(Pixels(fromCard, 16), expected);
    EXPECT_EQ(fromCard->flags, kTexNoMipmaps);
    // The read-back leaves the source's texture bound as it found it.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), memory->glName);

    VRTexture* floats = manager->CreateProceduralTexture(2, 2, 6, nullptr, 0);
    // Float textures are refused.
    EXPECT_EQ(manager->CreateHalfSizeCopy(floats, 24), nullptr);
}

// A decoder that gives no frame, so the record counts as video without any decoding.
struct FakeVideo : VRVideoDecoder {
    const uint8_t* DecodeFrame(int32_t) override { return nullptr; }
};

TEST_F(TextureManagerTest, VideoTextureMatrixIsKeptAndRestored) {
    VRTexture* still = manager->CreateProceduralTexture(2, 2, 3, nullptr, 0);
    VRTexture* video = manager->CreateProceduralTexture(4, 2, 3, nullptr, 0);
    video->frameDecoder = new FakeVideo;
    video->imageWidth = 3;
    video->imageHeight = 1;
    // A script's texture matrix scaling by 2, to be kept across video binds.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(2, 2, 2);
    glMatrixMode(GL_MODELVIEW);
    float m[16];
    manager->BindTexture(still, 0, 0);
    manager->BindTexture(video, 0, 0);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    // With a 3 x 1 frame in a 4 x 2 texture, x is scaled by 3 / 4 and y by 1 / 2 with its sign
    // flipped; the script's scale of 2 does not multiply in.
    EXPECT_FLOAT_EQ(m[0], 0.75f);   // frame width / texture width
    EXPECT_FLOAT_EQ(m[5], -0.5f);   // upside down
    EXPECT_FLOAT_EQ(m[13], 1.5f);
    // Video textures are magnified linearly even though the bind flags are 0.
    EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // Binding a still texture afterwards brings back the script's matrix, scale 2 with no
    // translation.
    manager->BindTexture(still, 0, 0);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    EXPECT_FLOAT_EQ(m[13], 0.0f);
    // Returns the texture matrix to identity so the next test starts from it.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
