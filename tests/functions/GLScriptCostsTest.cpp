// What a script's GL calls would make the GL keep, told without a GL: the
// names held and the bytes of levels (the lists a call runs:
// tests/scene/DisplayListWritesTest.cpp).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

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

TEST(GLScriptCosts, LevelsCountWhatTheGLKeepsOfEachTexel) {
    EXPECT_EQ(LevelBytes(GL_RGBA, 16384, 16384, 1), int64_t{1} << 30);
    EXPECT_EQ(LevelBytes(GL_RGB, 4096, 4096, 1), int64_t{64} << 20);  // kept as four bytes
    EXPECT_EQ(LevelBytes(GL_LUMINANCE, 4, 4, 1), 16);
    EXPECT_EQ(LevelBytes(GL_RGBA32F, 2, 2, 2), 128);
    EXPECT_EQ(LevelBytes(0x12345, 1, 1, 1), 16);  // not known: the most a texel takes
    EXPECT_EQ(LevelBytes(GL_RGBA, 0, 16384, 1), 0);
    EXPECT_EQ(LevelBytes(GL_RGBA, -1, 16384, 1), 0);
    EXPECT_GT(LevelBytes(GL_RGBA, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), kMostObjectBytes);
}

}  // namespace QEM_UNITY_ID
}  // namespace
