// The keyframe track's key blocks and evaluators: each key kind's storage,
// the step and linear channels, accumulated TCB and Bezier rotations, Euler
// keys, Bezier scale and the two interpolators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/MatrixStack.h"
#include "scene/VRAnimTrack.h"
#include "scene/KeyBlocks.h"

namespace {
namespace QEM_UNITY_ID {

using scenetest::ReadBlocks;

namespace {

int32_t IntBits(float value) {
    int32_t i;
    std::memcpy(&i, &value, sizeof i);
    return i;
}

}  // namespace

TEST(AnimTrack, EveryKeyBlockStoresItsLayout) {
    struct Case {
        const char* text;
        const std::vector<float>& (*keys)(const VRAnimTrack&);
        int32_t (*count)(const VRAnimTrack&);
        int32_t (*kind)(const VRAnimTrack&);
        int32_t expectedKind;
        std::vector<float> expected;  // the trailing integer compared apart
        int32_t trailing;             // -1: none
    };
    auto rotation = [](const VRAnimTrack& t) -> const std::vector<float>& { return t.rotationKeys; };
    auto scale = [](const VRAnimTrack& t) -> const std::vector<float>& { return t.scaleKeys; };
    auto visibility = [](const VRAnimTrack& t) -> const std::vector<float>& { return t.visibilityKeys; };
    auto rotationCount = [](const VRAnimTrack& t) { return t.rotationCount; };
    auto scaleCount = [](const VRAnimTrack& t) { return t.scaleCount; };
    auto visibilityCount = [](const VRAnimTrack& t) { return t.visibilityCount; };
    auto rotationKind = [](const VRAnimTrack& t) { return t.rotationKind; };
    auto scaleKind = [](const VRAnimTrack& t) { return t.scaleKind; };
    auto noKind = [](const VRAnimTrack&) { return int32_t(0); };
    const Case cases[] = {
        {"RtSam: 1\n0 0 1 0 1.5\n}", rotation, rotationCount, rotationKind, kKeysSampled, {0, 1, 0, 1.5f}, -1},
        {"ScSam: 1\n3 1 2 3 4 5 6 7\n}", scale, scaleCount, scaleKind, kKeysSampled, {1, 2, 3, 4, 5, 6, 7}, -1},
        {"VsSam: 1\n7 0.5\n}", visibility, visibilityCount, noKind, 0, {7, 0.5f}, -1},
        {"RtTcb: 1\n5 0 1 0 1 0.1 0.2 0.3 0.4 0.5\n}", rotation, rotationCount, rotationKind, kKeysTcb,
         {5, 0, 1, 0, 1, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, -1},
        {"RtBez: 1\n1 2 3 4 5 6 7 8 9 10  3\n}", rotation, rotationCount, rotationKind, kKeysBezier,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3},
        {"RtIPA: 1\n2 10 20 30\n}", rotation, rotationCount, rotationKind, kKeysEuler, {2, 10, 20, 30}, -1},
        {"ScBez: 1\n0 1 2 3 4 5 6 7 8 9 10 11 12 13 9\n}", scale, scaleCount, scaleKind, kKeysBezier,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VRAnimTrack track;
        ReadBlocks(track, c.text);
        EXPECT_EQ(1, c.count(track));
        EXPECT_EQ(c.expectedKind, c.kind(track));
        const std::vector<float>& keys = c.keys(track);
        ASSERT_EQ(c.expected.size() + (c.trailing >= 0 ? 1 : 0), keys.size());
        EXPECT_EQ(c.expected, std::vector<float>(keys.begin(), keys.begin() + long(c.expected.size())));
        if (c.trailing >= 0) {
            EXPECT_EQ(c.trailing, IntBits(keys.back()));
        }
    }

    // A negative count reads no keys; a second block replaces the first.
    VRAnimTrack track;
    ReadBlocks(track, "RtIPA: -5\n}");
    EXPECT_EQ(0, track.rotationCount);
    ReadBlocks(track, "RtIPA: 1\n0 1 2 3\nRtIPA: 1\n4 5 6 7\n}");
    EXPECT_EQ(std::vector<float>({4, 5, 6, 7}), track.rotationKeys);
}

TEST(AnimTrack, VisibilityStepsAndOpacityBlends) {
    VRAnimTrack track;
    float v = -1;
    EXPECT_EQ(-1, track.GetVisibility(0, &v));
    EXPECT_EQ(-1, track.GetOpacity(0, &v));
    EXPECT_FLOAT_EQ(-1.0f, v);

    track.visibilityCount = 2;
    track.visibilityKeys = {0, 1, 10, 0};
    track.opacityCount = 2;
    track.opacityKeys = {0, 0, 10, 1};
    struct Case {
        int32_t frame;
        int32_t result;
        float value;
    };
    for (const Case& c : {Case{5, 0, 1}, Case{10, 0, 0}, Case{20, 0, 0}, Case{-1, 0, 1}}) {
        EXPECT_EQ(c.result, track.GetVisibility(c.frame, &v)) << c.frame;
        EXPECT_FLOAT_EQ(c.value, v) << c.frame;
    }
    for (const Case& c : {Case{5, 0, 0.5f}, Case{12, 0, 1}, Case{-3, 0, 0}, Case{10, 0, 1}}) {
        EXPECT_EQ(c.result, track.GetOpacity(c.frame, &v)) << c.frame;
        EXPECT_FLOAT_EQ(c.value, v) << c.frame;
    }

    // One key: past it the result is 1 with its value; before it 1.0.
    track.visibilityCount = 1;
    track.visibilityKeys = {0, 0};
    EXPECT_EQ(1, track.GetVisibility(20, &v));
    EXPECT_FLOAT_EQ(0.0f, v);
    EXPECT_EQ(0, track.GetVisibility(-1, &v));
    EXPECT_FLOAT_EQ(1.0f, v);

    // Diffuse blends its three colours; a count beyond the keys held reads
    // only the keys there are.
    track.diffuseCount = 9;
    track.diffuseKeys = {0, 0, 1, 0.5f, 4, 1, 0, 0.5f};
    float r, g, b;
    EXPECT_EQ(0, track.GetDiffuse(1, &r, &g, &b));
    EXPECT_FLOAT_EQ(0.25f, r);
    EXPECT_FLOAT_EQ(0.75f, g);
    EXPECT_FLOAT_EQ(0.5f, b);
    EXPECT_EQ(0, track.GetDiffuse(100, &r, &g, &b));
    EXPECT_FLOAT_EQ(1.0f, r);
}

TEST(AnimTrack, TcbRotationTurnsFromIdentityToTheNextKey) {
    VRAnimTrack track;
    // Frame 0: no rotation; frame 10: 90 degrees about y.
    ReadBlocks(track, "RtTcb: 2\n0 0 1 0 0 0 0 0 0 0\n10 0 1 0 1.5707964 0 0 0 0 0\n}");
    float out[4] = {};
    ASSERT_EQ(0, track.GetRotation(0, out));
    EXPECT_NEAR(0.0f, out[3], 1e-4);
    ASSERT_EQ(0, track.GetRotation(10, out));
    EXPECT_NEAR(90.0f, out[3], 1e-3);
    EXPECT_NEAR(1.0f, out[1], 1e-5);
    // Half-way the blend lies strictly between, about the same axis.
    ASSERT_EQ(0, track.GetRotation(5, out));
    EXPECT_GT(out[3], 10.0f);
    EXPECT_LT(out[3], 80.0f);
    EXPECT_GT(std::fabs(out[1]), 0.5f);
    EXPECT_EQ(0.0f, out[0]);
    EXPECT_EQ(0.0f, out[2]);
    const float untouched[4] = {7, 7, 7, 7};
    std::memcpy(out, untouched, sizeof out);
    EXPECT_EQ(1, track.GetRotation(11, out));
    EXPECT_EQ(0, std::memcmp(untouched, out, sizeof out));

    // Other kinds, and no keys, give -1.
    VRAnimTrack euler;
    ReadBlocks(euler, "RtIPA: 1\n0 1 2 3\n}");
    EXPECT_EQ(-1, euler.GetRotation(0, out));
    VRAnimTrack empty;
    empty.rotationKind = kKeysTcb;
    EXPECT_EQ(-1, empty.GetRotation(0, out));
}

TEST(AnimTrack, BezierRotationAccumulatesTheKeys) {
    // Keys of 20 and 30 degrees about z, zero tangents.
    VRAnimTrack track;
    char text[256];
    std::snprintf(text, sizeof text, "RtBez: 2\n0 0 0 %.9g 0 0 0 0 0 0 0\n4 0 0 %.9g 0 0 0 0 0 0 0\n}",
                  20.0f * kDegreesToRadians, 30.0f * kDegreesToRadians);
    ReadBlocks(track, text);
    struct Case {
        int32_t frame;
        float degrees;
    };
    // Inside a segment the key's own rotation comes on top of the keys
    // accumulated so far; half-way the angles blend by the smooth step.
    for (const Case& c : {Case{0, 40}, Case{2, 45}, Case{4, 50}}) {
        float out[4];
        ASSERT_EQ(0, track.GetRotation(c.frame, out)) << c.frame;
        EXPECT_NEAR(c.degrees, out[3], 1e-3) << c.frame;
        EXPECT_NEAR(1.0f, out[2], 1e-5) << c.frame;
    }
}

TEST(AnimTrack, EulerKeysGiveMatricesAndBlendHalfWay) {
    VRAnimTrack track;
    ReadBlocks(track, "RtIPA: 2\n0 0 0 0\n10 0 90 0\n}");
    float m[16];
    ASSERT_EQ(0, track.GetEulerRotation(10, m, 0));
    // 90 degrees about y takes x to -z.
    EXPECT_NEAR(0.0f, m[0], 1e-6);
    EXPECT_NEAR(-1.0f, m[2], 1e-6);
    EXPECT_NEAR(1.0f, m[8], 1e-6);
    EXPECT_FLOAT_EQ(1.0f, m[15]);
    ASSERT_EQ(0, track.GetEulerRotation(5, m, 0));
    const float angle = std::atan2(m[8], m[0]) * kRadiansToDegrees;
    EXPECT_NEAR(45.0f, angle, 1e-3);
    EXPECT_NEAR(1.0f, m[5], 1e-6);

    // The two orders differ for a key turning about two axes.
    VRAnimTrack two;
    ReadBlocks(two, "RtIPA: 1\n0 90 90 0\n}");
    float xyz[16], zyx[16];
    two.GetEulerRotation(0, xyz, 0);
    two.GetEulerRotation(0, zyx, 1);
    EXPECT_GT(std::fabs(xyz[1] - zyx[1]) + std::fabs(xyz[2] - zyx[2]) + std::fabs(xyz[6] - zyx[6]), 0.5f);

    // Before the first key: the default transform without translation.
    track.rotationKeys[0] = 3;
    track.defaultTransform[12] = 9;
    track.defaultTransform[0] = 2;
    ASSERT_EQ(0, track.GetEulerRotation(1, m, 0));
    EXPECT_FLOAT_EQ(2.0f, m[0]);
    EXPECT_FLOAT_EQ(0.0f, m[12]);
}

TEST(AnimTrack, KeysLessThanAFrameApartGiveTheKeyValue) {
    // Frame 1 lies between keys at 0.5 and 1.2: a segment of 0 frames.
    VRAnimTrack position;
    ReadBlocks(position, "PsBez: 2\n0.5 1 2 3 1 1 1 1 1 1 0\n1.2 4 5 6 1 1 1 1 1 1 0\n}");
    float out[3] = {};
    EXPECT_EQ(0, position.GetBezierPosition(1, out));
    EXPECT_FLOAT_EQ(1.0f, out[0]);
    EXPECT_FLOAT_EQ(3.0f, out[1]);

    const float p0[2] = {2, 3}, p1[2] = {5, 7}, t[2] = {1, 1};
    float values[2];
    InterpolateBezier(values, 0, 0, p0, p1, t, t, 2);
    EXPECT_FLOAT_EQ(2.0f, values[0]);
    const float a[6] = {2, 0, 0, 0, 0.5f, 0.25f}, b[6] = {5, 0, 0, 0, 0.75f, 0.5f};
    InterpolateTcb(values, 1, 0, a, b, 1);
    EXPECT_FLOAT_EQ(2.0f, values[0]);

    // TCB rotation keys at frames 1.0 and 1.5 give a rotation, not NaN.
    VRAnimTrack rotation;
    ReadBlocks(rotation, "RtTcb: 3\n1.0 0 1 0 0.5 0 0 0 0 0\n1.5 0 1 0 0.5 0 0 0 0 0\n3 0 1 0 0.5 0 0 0 0 0\n}");
    float r[4];
    ASSERT_EQ(0, rotation.GetRotation(1, r));
    for (float v : r) EXPECT_FALSE(std::isnan(v));
    EXPECT_NEAR(0.5f * kRadiansToDegrees, r[3], 1e-3);
}

TEST(AnimTrack, TcbInterpolatorEndsAndEases) {
    const float a[6] = {1, 0, 0, 0, 0, 0}, b[6] = {3, 0, 0, 0, 0, 0};
    float out;
    InterpolateTcb(&out, 0, 10, a, b, 1);
    EXPECT_FLOAT_EQ(1.0f, out);
    InterpolateTcb(&out, 10, 10, a, b, 1);
    EXPECT_FLOAT_EQ(3.0f, out);
    // Zero tension, continuity and bias: a straight line between the keys.
    InterpolateTcb(&out, 5, 10, a, b, 1);
    EXPECT_FLOAT_EQ(2.0f, out);
    // An ease in on b slows the end: less than half the way at mid time.
    const float eased[6] = {3, 0, 0, 0, 1, 0};
    InterpolateTcb(&out, 5, 10, a, eased, 1);
    EXPECT_NE(2.0f, out);
    // Eases that sum to 0 leave the time linear instead of dividing by 0.
    const float from[6] = {1, 0, 0, 0, 0, -1}, to[6] = {3, 0, 0, 0, 1, 0};
    InterpolateTcb(&out, 5, 10, from, to, 1);
    EXPECT_FLOAT_EQ(2.0f, out);
}

TEST(AnimTrack, BezierScaleUsesItsOwnTangentsAndDefault) {
    VRAnimTrack track;
    ReadBlocks(track, "ScBez: 2\n0 1 1 1 0 0 0 0 0 0 0 0 0 0 0\n3 2 2 2 0 0 0 0 0 0 0 0 0 0 0\n}");
    track.defaultScale[0] = 5;
    float out[3] = {};
    EXPECT_EQ(0, track.GetBezierScale(0, out));
    EXPECT_FLOAT_EQ(1.0f, out[0]);
    EXPECT_EQ(0, track.GetBezierScale(1, out));
    EXPECT_NEAR(1.0f + (3 * (1 / 9.0f) - 2 * (1 / 27.0f)), out[0], 1e-5);
    EXPECT_EQ(1, track.GetBezierScale(4, out));
    track.scaleKeys[0] = 1;
    EXPECT_EQ(0, track.GetBezierScale(0, out));
    EXPECT_FLOAT_EQ(5.0f, out[0]);
    // An in tangent (values 9 to 11 of the next key) bends the curve.
    // Frames 1 to 3 without tangents give 1.5 half-way.
    track.scaleKeys[15 + 9] = 0.01f;
    EXPECT_EQ(0, track.GetBezierScale(2, out));
    EXPECT_GT(out[0], 1.8f);
    // Sampled scale keys (7 values) are too short for Bezier reading.
    VRAnimTrack sampled;
    ReadBlocks(sampled, "ScSam: 2\n0 0 0 0 0 1 1 1\n1 0 0 0 0 1 1 1\n}");
    EXPECT_EQ(-1, sampled.GetBezierScale(0, out));
}

TEST(AnimTrack, PositionAfterTheLastKeyWithinItsFrameStays) {
    // A key at frame -0.5 truncates to 0: frame 0 is after the key yet not
    // past it. There is nothing to give, and the output stays.
    VRAnimTrack track;
    ReadBlocks(track, "PsBez: 1\n-0.5 1 1 1 0 0 0 0 0 0 0\n}");
    float out[3] = {9, 9, 9};
    EXPECT_EQ(1, track.GetBezierPosition(0, out));
    EXPECT_FLOAT_EQ(9.0f, out[0]);
    EXPECT_EQ(0, track.GetBezierPosition(-1, out));
}

TEST(AnimTrack, SampledKeysOnlyWithinTheirCount) {
    VRAnimTrack track;
    ReadBlocks(track, "PsSam: 2\n0 1 2 3\n1 4 5 6\nScSam: 1\n0 1 2 3 4 5 6 7\n}");
    ASSERT_NE(nullptr, track.SampledPosition(1));
    EXPECT_FLOAT_EQ(4.0f, track.SampledPosition(1)[0]);
    EXPECT_EQ(nullptr, track.SampledPosition(2));
    EXPECT_EQ(nullptr, track.SampledPosition(-1));
    EXPECT_FLOAT_EQ(5.0f, track.SampledScale(0)[4]);
    EXPECT_EQ(nullptr, track.SampledRotation(0));
    // A count beyond the keys held: only the held ones.
    track.positionCount = 50;
    EXPECT_EQ(nullptr, track.SampledPosition(2));
}

TEST(AnimTrack, ScratchTrackIsOneInstance) {
    VRAnimTrack& scratch = VRAnimTrack::Scratch();
    EXPECT_EQ(&scratch, &VRAnimTrack::Scratch());
}

TEST(AnimTrackMatrixStack, ComposesAsGlDoes) {
    // 120 degrees about (1, 1, 1) takes x to y.
    float m[16];
    RotationMatrix(120, 1, 1, 1, m);
    const float x[4] = {1, 0, 0, 1};
    float y[4];
    MatrixMultiplyVector4(m, x, y);
    EXPECT_NEAR(0.0f, y[0], 1e-6);
    EXPECT_NEAR(1.0f, y[1], 1e-6);
    // A product applies the factor given last first: translate then scale
    // puts (1, 0, 0) at 5 + 2.
    MatrixStack stack;
    stack.Translate(5, 0, 0);
    stack.Push();
    stack.Scale(2, 2, 2);
    MatrixMultiplyVector4(stack.Top(), x, y);
    EXPECT_FLOAT_EQ(7.0f, y[0]);
    stack.Pop();
    MatrixMultiplyVector4(stack.Top(), x, y);
    EXPECT_FLOAT_EQ(6.0f, y[0]);
    // No axis: no rotation.
    RotationMatrix(90, 0, 0, 0, m);
    EXPECT_EQ(1.0f, m[0]);
}

}  // namespace QEM_UNITY_ID
}  // namespace
