// Motion files on skeleton characters: the tree reshaped for the motion,
// the Euler samples and how they play, the alignments toward the first
// children, the trace file, a second motion, and files that are bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BoneFixtures.h"
#include "SkeletonFixtures.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "scene/EngineServices.h"
#include "scene/EngineMath.h"
#include "support/BvhFiles.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

enum LimbBone { kHips, kSpine, kCollar, kShoulder, kElbow, kWrist, kHip, kKnee, kAnkle, kFoot };

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The limb skeleton, nothing drawn (no GL here), with the base folder in a
// scratch folder for the motion files and their trace.
class VRVarnCharacterMotion : public ::testing::Test {
protected:
    void SetUp() override {
        SetBaseDirectory(scratch.Path().c_str());
        c = LoadSkeleton(LimbSkeletonFixture());
        ASSERT_TRUE(c->loaded);
        c->drawOptions = 0;
    }
    void TearDown() override { SetBaseDirectory(""); }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(scratch.Make(name), std::ios::binary) << text;
    }
    // Writes the motion and loads it.
    void Play(const BvhMotion& m, const char* name = "walk.bvh") {
        Write(name, BvhText(m));
        ASSERT_TRUE(c->LoadAnimation(name));
    }
    std::string Trace() const { return ReadFile(scratch.Path() + kMotionEchoFile); }
    VRBone* Bone(int i) { return c->GetBone(i); }

    MessageRecorder messages;
    ScratchFolder scratch;
    std::unique_ptr<VRVarnCharacter> c;
};

// The world position of a bone's joint and the world direction of its x
// axis (the root adds nothing: it stays at the origin).
void WorldJoint(const VRBone* b, float* position, float* xAxis = nullptr) {
    float g[16];
    b->GetGlobalMatrix(g);
    for (int k = 0; k < 3; ++k) position[k] = g[12 + k];
    if (xAxis)
        for (int k = 0; k < 3; ++k) xAxis[k] = g[k];
}

// --- The tree ------------------------------------------------------------------------

TEST_F(VRVarnCharacterMotion, AbsentBonesAndAnklesLeaveTheTreeWithTheirChildrenInPlace) {
    // Where every joint lies once the motion's identity turns are in, had
    // nothing been collapsed.
    auto reference = LoadSkeleton(LimbSkeletonFixture());
    float identity[16];
    MatrixIdentity4(identity);
    for (int i = 0; i < reference->GetBoneCount(); ++i) reference->GetBone(i)->SetRotationMatrix(identity);

    Play(LimbMotion());
    // LeftCollar is not in the motion, the ankle never stays.
    for (int i = kHips; i <= kFoot; ++i) {
        SCOPED_TRACE(Bone(i)->name);
        EXPECT_EQ(Bone(i)->enabled, i != kCollar && i != kAnkle);
        float want[3], got[3];
        WorldJoint(reference->GetBone(i), want);
        WorldJoint(Bone(i), got);
        ExpectPointNear(want[0], want[1], want[2], got);
    }
    EXPECT_EQ(Bone(kShoulder)->parent, Bone(kSpine));
    ExpectPointNear(1, 0, 0, Bone(kShoulder)->position);  // was 0.5 from the collar
    EXPECT_EQ(Bone(kFoot)->parent, Bone(kKnee));
    ExpectPointNear(2.5f, 0, 0, Bone(kFoot)->position);
    EXPECT_EQ(Bone(kCollar)->carrierIndex, int(kSpine));
    EXPECT_EQ(Bone(kAnkle)->carrierIndex, int(kKnee));
    // The parent indexes follow: matrices walked up them agree with the tree.
    EXPECT_EQ(c->parents[kShoulder], int(kSpine));
    EXPECT_EQ(c->parents[kFoot], int(kKnee));
    float world[16], joint[3];
    ASSERT_EQ(c->GetBoneWorldMatrix(kFoot, world, 0), 0);
    WorldJoint(Bone(kFoot), joint);
    ExpectPointNear(joint[0], joint[1], joint[2], &world[12]);
    EXPECT_EQ(c->Skin()->rebuild, 1);
    // A skeleton without a right ankle is told so; nothing is an error.
    EXPECT_EQ(messages.warnings(), std::vector<std::string>{"findByName, cannot find bone:  RightAnkle"});
    EXPECT_TRUE(messages.errors().empty());
}

TEST_F(VRVarnCharacterMotion, ASecondMotionStartsFromTheLoadedPose) {
    Play(LimbMotion());
    ASSERT_FALSE(Bone(kCollar)->enabled);
    BvhMotion named = LimbMotion();
    named.joints.insert(named.joints.begin() + 2, BvhJoint{"LeftCollar", 1, {0.5f, 0, 0}, {}});
    for (size_t j = 3; j < named.joints.size(); ++j)
        if (named.joints[j].parent >= 2) ++named.joints[j].parent;
    for (auto& line : named.frames) line.insert(line.end(), {0, 0, 0});
    Play(named, "named.bvh");
    EXPECT_TRUE(Bone(kCollar)->enabled);
    EXPECT_EQ(Bone(kShoulder)->parent, Bone(kCollar));
    ExpectPointNear(0.5f, 0, 0, Bone(kShoulder)->position);
    EXPECT_EQ(c->parents[kShoulder], int(kCollar));
    EXPECT_EQ(Bone(kCollar)->carrierIndex, int(kCollar));
    EXPECT_FALSE(Bone(kAnkle)->enabled);
}

// --- Samples and playing -------------------------------------------------------------

TEST_F(VRVarnCharacterMotion, FramesBecomeEulerSamplesWhateverTheFrameTime) {
    for (const char* time : {"0.033333", "0.5"}) {
        SCOPED_TRACE(time);
        BvhMotion m = LimbMotion();
        m.frameTime = time;
        c->motionStep = 7;
        Play(m);
        EXPECT_EQ(c->frameCount, 2);
        EXPECT_EQ(c->sampledRotationMode, 0);
        EXPECT_EQ(c->motionStep, 0);
        const VRAnimTrack& hips = c->tracks[kHips];
        ASSERT_EQ(hips.positionCount, 2);
        EXPECT_EQ(hips.positionKeys, (std::vector<float>{1, 2, 3, 4, 5, 6}));
        // Joint j's frame-1 line holds z = j, x = 10 + j, y = 20 + j: stored
        // as x, y, z and a zero. The spine is the motion's "Chest" (joint 1).
        const VRAnimTrack& spine = c->tracks[kSpine];
        ASSERT_EQ(spine.rotationCount, 2);
        EXPECT_EQ(spine.positionCount, 0);
        EXPECT_EQ(spine.rotationKeys, (std::vector<float>{0, 0, 0, 0, 11, 21, 1, 0}));
        EXPECT_EQ(c->tracks[kFoot].rotationKeys, (std::vector<float>{0, 0, 0, 0, 18, 28, 8, 0}));
        // The collar's track is emptied.
        EXPECT_EQ(c->tracks[kCollar].rotationCount, 0);
        ASSERT_EQ(c->UpdateAndDraw(1, 0), 0);
        ExpectPointNear(4, -6, 5, Bone(kHips)->position);
    }
}

TEST_F(VRVarnCharacterMotion, AtRestEachBonePointsAtItsFirstChild) {
    Play(LimbMotion());
    // Toward the first joint inside, or the end site when there is none.
    struct Case {
        int bone;
        float direction[3];
        float alignment[3];
    };
    const Case cases[] = {
        {kHips, {0, 1, 0}, {0, 0, 90}},     {kSpine, {1, 0, 0}, {0, 0, 0}},
        {kShoulder, {1, 0, 0}, {0, 0, 0}},  {kWrist, {1, 0, 0}, {0, 0, 0}},
        {kHip, {0, -1, 0}, {0, 0, -90}},    {kAnkle, {0, -1, 0}, {0, 0, -90}},
        {kFoot, {0, 0, 1}, {0, -90, 0}},
    };
    ASSERT_EQ(c->UpdateAndDraw(0, 0), 0);  // frame 0 turns nothing
    for (const Case& t : cases) {
        SCOPED_TRACE(Bone(t.bone)->name);
        ExpectPointNear(t.alignment[0], t.alignment[1], t.alignment[2], Bone(t.bone)->eulerAlignment, 1e-4f);
        if (!Bone(t.bone)->enabled) continue;
        float joint[3], x[3];
        WorldJoint(Bone(t.bone), joint, x);
        ExpectPointNear(t.direction[0], t.direction[1], t.direction[2], x);
    }
}

// A joint without child joints points at its end site: one straight back
// along -x turns it half round y (the axis taken for opposite directions),
// one at the joint itself leaves it unaligned. A direction that is not a
// number gives the warning and writes nothing.
TEST_F(VRVarnCharacterMotion, EndSitesBehindOrAtTheJoint) {
    const struct {
        const char* what;
        std::array<float, 3> endSite;
        float direction[3];
    } cases[] = {
        {"behind", {-0.5f, 0, 0}, {-1, 0, 0}},
        {"at the joint", {0, 0, 0}, {1, 0, 0}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        BvhMotion m = LimbMotion();
        m.joints[4].endSite = t.endSite;  // LeftWrist
        Play(m);
        ASSERT_EQ(c->UpdateAndDraw(0, 0), 0);
        float joint[3], x[3];
        WorldJoint(Bone(kWrist), joint, x);
        ExpectPointNear(t.direction[0], t.direction[1], t.direction[2], x);
        // A turn about y: the y axis keeps its direction.
        const float* a = Bone(kWrist)->eulerAlignment;
        float r[16];
        EulerToMatrix4(r, a[0] / kRadiansToDegrees, a[1] / kRadiansToDegrees, a[2] / kRadiansToDegrees);
        const float y[3] = {r[1], r[5], r[9]};
        ExpectPointNear(0, 1, 0, y);
    }
    ExpectPointNear(0, 0, 0, Bone(kWrist)->eulerAlignment, 0);

    messages.warnings().clear();
    float x[3] = {1, 0, 0}, nan[3] = {std::nanf(""), 0, 0}, out[3] = {7, 7, 7};
    EXPECT_EQ(VRVarnCharacter::alignEuler(x, nan, out), 0);
    ExpectPointNear(7, 7, 7, out, 0);
    EXPECT_EQ(messages.warnings(), std::vector<std::string>{std::string(kAlignEulerWarning) + " "});
}

struct TurnCase {
    float z, x, y;  // as the frame line holds them
    float xImage[3], yImage[3];  // where the turn takes the x and y axes
};

class VRVarnCharacterEulerSamples : public VRVarnCharacterMotion, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(VRVarnCharacterEulerSamples, TurnInZXYOrder) {
    // Hips and Chest both point along x: no alignment on either side.
    BvhMotion m;
    m.joints = {{"Hips", -1, {0, 0, 0}, {}}, {"Chest", 0, {1, 0, 0}, {1, 0, 0}}};
    const TurnCase& t = GetParam();
    m.frames = {{0, 0, 0, 0, 0, 0, t.z, t.x, t.y}};
    Play(m);
    ASSERT_EQ(c->UpdateAndDraw(0, 0), 0);
    const float* r = Bone(kSpine)->rotation;
    ExpectPointNear(t.xImage[0], t.xImage[1], t.xImage[2], r);
    ExpectPointNear(t.yImage[0], t.yImage[1], t.yImage[2], r + 4);
}

INSTANTIATE_TEST_SUITE_P(Table, VRVarnCharacterEulerSamples,
                         ::testing::Values(TurnCase{90, 0, 0, {0, 1, 0}, {-1, 0, 0}},
                                           TurnCase{0, 90, 0, {1, 0, 0}, {0, 0, 1}},
                                           TurnCase{0, 0, 90, {0, 0, -1}, {0, 1, 0}},
                                           // Rz Rx and Rz Ry: the Y turn comes first, the Z turn last.
                                           TurnCase{90, 90, 0, {0, 1, 0}, {0, 0, 1}},
                                           TurnCase{90, 0, 90, {0, 0, -1}, {-1, 0, 0}}));

// --- The trace ------------------------------------------------------------------------

TEST_F(VRVarnCharacterMotion, TheTraceFollowsTheReading) {
    BvhMotion m;
    m.joints = {{"Hips", -1, {0, 1, 0}, {}}, {"Chest", 0, {0, 1, 0}, {1, 0, 0}}, {"Tail", 0, {0, -1, 0}, {0, -1, 0}}};
    m.frames = {{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {4, 5, 6, 10, 20, 30, 40, 50, 60, 70, 80, 90}};
    Play(m, "golden.bvh");
    // "Chest" is this skeleton's "Spine": the name is rewritten as it is
    // looked up. The unmatched joint is read and traced.
    const std::string golden =
        "Parsing del file golden.bvh\n"
        "PUSH: Hips , 1   0\n"
        "Hips corrisponde al nodo con ID:0\n"
        "\tfiglio di nessuno!\n"
        "PUSH: Chest , 2   1\n"
        "Spine corrisponde al nodo con ID:1\n"
        "\tfiglio di Hips  0\n"
        "while_TOP: Spine , 2\n"
        "After All_while_POP: Hips , 1\n"
        "PUSH: Tail , 2   2\n"
        "Tail non \xE8 presente nel VRCharacter\n"
        "\tfiglio di Hips  0\n"
        "while_TOP: Tail , 2\n"
        "while_TOP: Hips , 1\n"
        "MOTION DATA:\n"
        "Frames: 2 , Frame Time: 0.033333\n"
        "Samples Space Allocated!\n"
        "\n\n* * * Calculating AlignEulerBVH:\n"
        "BVH, obj,          name        , AlignEuler\n"
        " 0 ,  0 ,                 Hips , 0.0 0.0 90.0\n"
        " 1 ,  1 ,                Spine , 0.0 0.0 0.0\n"
        "\nframe:  0 \n"
        "ROOT:   0 Hips            xP:1.00 yP:2.00 zP:3.00\n"
        "ROOT:   0 Hips            zR:0.00 xR:0.00 yR:0.00\n"
        "JOINT:  1 Spine           zR:0.00 xR:0.00 yR:0.00\n"
        "JOINT:  2 Tail            zR:0.00 xR:0.00 yR:0.00\n"
        "\nframe:  1 \n"
        "ROOT:   0 Hips            xP:4.00 yP:5.00 zP:6.00\n"
        "ROOT:   0 Hips            zR:10.00 xR:20.00 yR:30.00\n"
        "JOINT:  1 Spine           zR:40.00 xR:50.00 yR:60.00\n"
        "JOINT:  2 Tail            zR:70.00 xR:80.00 yR:90.00\n"
        "\n\t\tGerarchia BVH:\n"
        "JOINT:  0 Hips             OFFSET: xP:0.00 yP:1.00 zP:0.00\tEND_OFFSET: xP:0.00 yP:1.00 zP:0.00\n"
        "JOINT:  1 Spine            OFFSET: xP:0.00 yP:1.00 zP:0.00\tEND_OFFSET: xP:1.00 yP:0.00 zP:0.00\n"
        "JOINT:  2 Tail             OFFSET: xP:0.00 yP:-1.00 zP:0.00\tEND_OFFSET: xP:0.00 yP:-1.00 zP:0.00\n";
    EXPECT_EQ(Trace(), golden);
}

// --- Bad files --------------------------------------------------------------------------

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

struct BadMotion {
    const char* what;
    std::string (*spoil)(const std::string& text);
    int32_t frames;          // the frame count afterwards (the skeleton's is 1)
    const char* traceEnd;    // how the trace ends
    std::vector<std::string> warnings;  // besides the missing right ankle's
};

void PrintTo(const BadMotion& c, std::ostream* os) { *os << c.what; }

class VRVarnCharacterBadMotion : public VRVarnCharacterMotion, public ::testing::WithParamInterface<BadMotion> {};

TEST_P(VRVarnCharacterBadMotion, ReadUpToWhereItGoesWrong) {
    const BadMotion& t = GetParam();
    Write("bad.bvh", t.spoil(BvhText(LimbMotion())));
    ASSERT_TRUE(c->LoadAnimation("bad.bvh"));
    EXPECT_EQ(c->frameCount, t.frames);
    const std::string trace = Trace();
    const std::string end = t.traceEnd;
    EXPECT_EQ(trace.substr(trace.size() - std::min(trace.size(), end.size())), end);
    std::vector<std::string> warnings = messages.warnings();
    warnings.erase(std::remove(warnings.begin(), warnings.end(), "findByName, cannot find bone:  RightAnkle"),
                   warnings.end());
    EXPECT_EQ(warnings, t.warnings);
    EXPECT_TRUE(messages.errors().empty());
    // Whatever was read, the frames play.
    for (int32_t f = -1; f <= c->frameCount; ++f) EXPECT_EQ(c->UpdateAndDraw(f, 0), 0);
}

const char kFrame1[] = "JOINT:  8 LeftFoot        zR:8.00 xR:18.00 yR:28.00\n";
const char kLastHierarchyLine[] =
    "JOINT:  8 LeftFoot         OFFSET: xP:0.00 yP:-0.50 zP:0.00\tEND_OFFSET: xP:0.00 yP:0.00 zP:0.30\n";

INSTANTIATE_TEST_SUITE_P(
    Table, VRVarnCharacterBadMotion,
    ::testing::Values(
        BadMotion{"a closing brace too many",
                  [](const std::string& t) { return Replace(t, "MOTION", "}\nMOTION"); }, 1,
                  "while_TOP: Hips , 1\nErrore STACK empty!!!\n\n", {}},
        BadMotion{"a frame count no file can hold",
                  [](const std::string& t) { return Replace(t, "Frames: 2", "Frames: 2000000000"); }, 1,
                  "MOTION DATA:\n", {"Bad count in motion file: Frames:"}},
        BadMotion{"more frames than bytes left",
                  [](const std::string& t) { return Replace(t, "Frames: 2", "Frames: 2000"); }, 1,
                  "MOTION DATA:\n", {"Bad count in motion file: Frames:"}},
        // Seven frames of which two are there: the count is taken.
        BadMotion{"more frames than numbers left",
                  [](const std::string& t) { return Replace(t, "Frames: 2", "Frames: 7"); }, 7, kLastHierarchyLine,
                  {}},
        BadMotion{"a negative frame count",
                  [](const std::string& t) { return Replace(t, "Frames: 2", "Frames: -3"); }, 1,
                  "MOTION DATA:\n", {"Bad count in motion file: Frames:"}},
        BadMotion{"no frame time", [](const std::string& t) { return Replace(t, "Time:", "Tim"); }, 2,
                  "MOTION DATA:\n", {}},
        BadMotion{"another word for a joint",
                  [](const std::string& t) { return Replace(t, "JOINT LeftShoulder", "JIONT LeftShoulder"); }, 1,
                  "\tfiglio di Hips  0\n", {}},
        BadMotion{"no hierarchy", [](const std::string& t) { return Replace(t, "HIERARCHY", "HIERARCHIES"); }, 1,
                  "Parsing del file bad.bvh\n", {}},
        BadMotion{"another word for the motion",
                  [](const std::string& t) { return Replace(t, "MOTION", "MOZIONE"); }, 2, kLastHierarchyLine, {}},
        // Frame 2 is missing: it plays as zero and is not traced.
        BadMotion{"a frame line too few",
                  [](const std::string& t) { return Replace(t, "Frames: 2", "Frames: 3"); }, 3, kLastHierarchyLine,
                  {}},
        BadMotion{"cut in a frame line",
                  [](const std::string& t) { return t.substr(0, t.find(" 18 28")); }, 2, kLastHierarchyLine, {}},
        BadMotion{"cut in the hierarchy",
                  [](const std::string& t) { return t.substr(0, t.find("JOINT LeftKnee") + 6); }, 1,
                  "Errore prima di MOTION.\n", {}}),
    [](const ::testing::TestParamInfo<BadMotion>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The samples hold the frames the file holds, however many it counts; the
// others play as zero.
TEST_F(VRVarnCharacterMotion, MissingFramesPlayAsZero) {
    Write("short.bvh", Replace(BvhText(LimbMotion()), "Frames: 2", "Frames: 3"));
    ASSERT_TRUE(c->LoadAnimation("short.bvh"));
    EXPECT_EQ(c->frameCount, 3);
    ASSERT_EQ(c->tracks[kHips].positionKeys.size(), 6u);
    EXPECT_EQ(c->tracks[kSpine].rotationKeys, (std::vector<float>{0, 0, 0, 0, 11, 21, 1, 0}));
    EXPECT_NE(Trace().find(kFrame1), std::string::npos);
    EXPECT_EQ(Trace().find("frame:  2"), std::string::npos);
    ASSERT_EQ(c->UpdateAndDraw(1, 0), 0);
    ASSERT_EQ(c->UpdateAndDraw(2, 0), 0);
    ExpectPointNear(0, 0, 0, Bone(kHips)->position);
}

TEST_F(VRVarnCharacterMotion, AFileThatCannotBeReadOrTracedChangesNothing) {
    Play(LimbMotion());
    ASSERT_FALSE(Bone(kCollar)->enabled);
    Bone(kSpine)->SetPosition(7, 7, 7);
    c->motionStep = 5;
    ASSERT_TRUE(c->LoadAnimation("missing.bvh"));
    // Back to the loaded pose, as every load starts; the motion stays.
    ExpectPointNear(0, 1, 0, Bone(kSpine)->position);
    EXPECT_TRUE(Bone(kCollar)->enabled);
    EXPECT_EQ(c->frameCount, 2);
    EXPECT_EQ(c->motionStep, 0);
    EXPECT_EQ(messages.warnings().back(), "Cannot read the file: " + scratch.Path() + "missing.bvh");

    // The trace's name taken by a folder: nothing is read.
    Write("walk2.bvh", BvhText(LimbMotion()));
    std::remove((scratch.Path() + kMotionEchoFile).c_str());
    scratch.Make(std::string(kMotionEchoFile) + "/inside");
    ASSERT_TRUE(c->LoadAnimation("walk2.bvh"));
    EXPECT_TRUE(Bone(kCollar)->enabled);
    EXPECT_EQ(messages.warnings().back(), "Cannot write the file: " + scratch.Path() + kMotionEchoFile);
}

TEST_F(VRVarnCharacterMotion, JointTablesGrowWithTheFile) {
    // A chain of 120 joints with long names under the hips, none a bone.
    BvhMotion m;
    m.joints = {{"Hips", -1, {0, 0, 0}, {}}};
    for (int j = 1; j <= 120; ++j)
        m.joints.push_back({"Joint_" + std::string(40, 'x') + std::to_string(j), j - 1, {1, 0, 0}, {1, 0, 0}});
    std::vector<float> line(3 + 3 * m.joints.size(), 1.0f);
    m.frames = {line};
    Play(m);
    EXPECT_EQ(c->frameCount, 1);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("PUSH: Joint_" + std::string(40, 'x') + "120 , 121   120\n"), std::string::npos);
    EXPECT_NE(trace.find("JOINT: 120 Joint_"), std::string::npos);
    EXPECT_EQ(c->tracks[kHips].positionKeys, (std::vector<float>{1, 1, 1}));
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
