// What a script's GL calls would make the GL keep, told without a GL: the
// names held and the bytes of levels (the lists a call runs:
// tests/scene/DisplayListWritesTest.cpp).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <utility>

#include <vector>

#include "functions/GLScriptCosts.h"

namespace {
namespace QEM_UNITY_ID {

using namespace GLScriptCosts;

TEST(GLScriptCosts, NamesAreKeptAsRunsAndTakenOutByRange) {
    NameSet names;
    names.Add(10, 5);   // 10..14
    names.Add(15, 5);   // meets it: 10..19
    names.Add(30, 1);
    names.Add(0xFFFFFFF0u, 100);  // stops at the last name
    EXPECT_EQ(names.Count(), 10u + 1u + 16u);
    for (const uint32_t held : {10u, 19u, 30u, 0xFFFFFFFFu}) EXPECT_TRUE(names.Holds(held)) << held;
    for (const uint32_t free : {9u, 20u, 29u, 31u, 0u}) EXPECT_FALSE(names.Holds(free)) << free;
    // A range over all names takes out only those held, a run at a time.
    const auto taken = names.Remove(12, 0x7FFFFFFF);
    EXPECT_EQ(taken, (std::vector<std::pair<uint32_t, uint64_t>>{{12, 8}, {30, 1}}));
    EXPECT_EQ(names.Count(), 2u + 16u);
    EXPECT_TRUE(names.Holds(11));
    EXPECT_FALSE(names.Holds(12));
    EXPECT_EQ(names.Remove(0xFFFFFFF8u, 100).size(), 1u);
    EXPECT_EQ(names.Count(), 2u + 8u);
}

// Levels as the GL keeps them: rows of whole cache lines (4 texels at
// least), heights of 4 rows, the slices of a 3D level each so, texels of
// the format the GL chose, compressed formats by their blocks (and those
// the GL decodes at upload with their blocks beside).
TEST(GLScriptCosts, LevelsCountWhatTheGLKeeps) {
    constexpr int64_t MiB = int64_t{1} << 20;
    const struct {
        const char* name;
        int32_t format;
        int64_t width, height, depth;
        bool rows;
        int64_t bytes;
    } rows[] = {
        {"RGBA, 16384 x 16384", GL_RGBA, 16384, 16384, 1, true, 1024 * MiB},
        {"RGB, kept as four bytes", GL_RGB, 4096, 4096, 1, true, 64 * MiB},
        {"RGB12, kept as eight", GL_RGB12, 4096, 4096, 1, true, 128 * MiB},
        {"RGB32F, kept as twelve", GL_RGB32F, 1024, 1024, 1, true, 12 * MiB},
        {"a row of one texel takes a cache line", GL_ALPHA8, 1, 2048, 2048, true, 256 * MiB},
        {"a renderbuffer of one column", GL_R8, 1, 16384, 1, true, 1 * MiB},
        {"heights of 4 rows", GL_LUMINANCE, 4, 1, 1, true, 64 * 4},
        {"a 1D level's row alone", GL_RGBA, 100, 1, 1, false, 448},
        {"LUMINANCE32F", GL_LUMINANCE32F_ARB, 4096, 4096, 1, true, 64 * MiB},
        {"LUMINANCE16F", GL_LUMINANCE16F_ARB, 4096, 2048, 1, true, 16 * MiB},
        {"RGB565", GL_RGB565, 4096, 4096, 1, true, 32 * MiB},
        {"RGBA8_SNORM", GL_RGBA8_SNORM, 4096, 4096, 1, true, 64 * MiB},
        {"RGBA32F", GL_RGBA32F, 2, 2, 2, true, 64 * 4 * 2},
        {"DXT1, 4 x 4 in 8 bytes", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4096, 4096, 1, true, 8 * MiB},
        {"BPTC, 4 x 4 in 16", GL_COMPRESSED_RGBA_BPTC_UNORM, 4096, 4096, 1, true, 16 * MiB},
        {"RGTC1, 4 x 4 in 8", GL_COMPRESSED_RED_RGTC1, 4096, 4096, 1, true, 8 * MiB},
        {"blocks past the edge are whole", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 5, 5, 1, true, 4 * 16},
        {"FXT1, 8 x 4 in 16", GL_COMPRESSED_RGB_FXT1_3DFX, 1024, 1024, 1, true, MiB / 2},
        {"ETC2, decoded, with its blocks", GL_COMPRESSED_RGB8_ETC2, 1024, 1024, 1, true, 4 * MiB + MiB / 2},
        {"ASTC 8 x 8, decoded, with its blocks", 0x93B7, 1024, 1024, 1, true, 4 * MiB + MiB / 4},
        {"a format the GL offers none of", 0x12345, 1, 1, 1, true, 64 * 4},
        {"no width", GL_RGBA, 0, 16384, 1, true, 0},
        {"a width below 0", GL_RGBA, -1, 16384, 1, true, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LevelBytes(row.format, row.width, row.height, row.depth, row.rows), row.bytes) << row.name;
    EXPECT_GT(LevelBytes(GL_RGBA, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), kMostObjectBytes);
    // Components the GL answers of a format it chose: a power of two of
    // bytes.
    for (const auto& [bits, bytes] : {std::pair{8, 1}, {12, 2}, {24, 4}, {40, 8}, {48, 8}, {128, 16}})
        EXPECT_EQ(StorageOfBits(bits).texel, bytes) << bits;
}

}  // namespace QEM_UNITY_ID
}  // namespace
