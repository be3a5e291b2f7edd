// The skin drawn: deformed from the bones with its groups' display lists
// recorded only once the bones stand still, the rest shape, triangles of a
// disabled bone left out, back faces, translucent groups after the opaque
// ones, the box refresh and the weights view.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "BoneFixtures.h"
#include "SkeletonFixtures.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "meshes/VRMeshDrawFlags.h"
#include "support/GlSceneFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

constexpr int32_t kShoulder = 1, kElbow = 2;
const RgbPixel kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0};

// Window pixels of a point of the arm's frame: the character stands at
// (-2, 0, -5) before a 60 degree view of 200 x 200 pixels.
int PixelX(float x) { return int(100 + (x - 2) * 34.64f); }
int PixelY(float y) { return int(100 + y * 34.64f); }

bool Near(const RgbPixel& p, int r, int g, int b) {
    return std::abs(p.r - r) <= 2 && std::abs(p.g - g) <= 2 && std::abs(p.b - b) <= 2;
}

class SkinDraw : public GlSceneFixture {
protected:
    void Begin() {
        glViewport(0, 0, 200, 200);
        ClearWindow(0, 0, 0);
        scene->Disable(0);
        scene->SceneBegin(nullptr, 0);
    }
    std::unique_ptr<VRVarnCharacter> LoadArm(const SkelFile& f = ArmSkinFixture()) {
        auto c = LoadSkeleton(f);
        if (c->loaded) c->SetPosition(-2, 0, -5);
        return c;
    }
    // The triangles one frame sends, read back through GL feedback.
    int FeedbackTriangles(VRVarnCharacter& c, int32_t flags) {
        Begin();
        std::vector<float> buffer(4096);
        glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        c.UpdateAndDraw(-1, flags);
        const GLint n = glRenderMode(GL_RENDER);
        int triangles = 0;
        for (GLint k = 0; k < n;) {
            const GLenum token = GLenum(buffer[size_t(k)]);
            if (token == GL_POLYGON_TOKEN) {
                const int count = int(buffer[size_t(k) + 1]);
                triangles += count == 3;
                k += 2 + count * 3;
            } else if (token == GL_PASS_THROUGH_TOKEN) {
                k += 2;
            } else {
                k += token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN ? 7 : 4;
            }
        }
        return triangles;
    }
};

TEST_F(SkinDraw, TheSkinFollowsItsBonesAndRecordsListsOnceTheyStandStill) {
    auto c = LoadArm();
    ASSERT_TRUE(c->loaded);
    VRVarnNewMeshSkin& skin = *c->Skin();
    auto frame = [&]() {
        Begin();
        ASSERT_EQ(c->UpdateAndDraw(-1, 0), 0);
    };

    frame();
    EXPECT_EQ(skin.listsRecorded, 2u);
    EXPECT_EQ(ReadPixel(PixelX(1), PixelY(0)), kRed);
    EXPECT_EQ(ReadPixel(PixelX(3), PixelY(0)), kGreen);
    EXPECT_EQ(ReadPixel(PixelX(2), PixelY(1.2f)), kBlack);

    // The frame the elbow turns, both groups are drawn as they are
    // deformed; the next one records them; then only their lists are
    // called.
    c->GetBone(kElbow)->SetRotation(90, 0, 0, 1);
    for (uint32_t recorded : {2u, 4u, 4u}) {
        frame();
        EXPECT_EQ(skin.listsRecorded, recorded);
        EXPECT_EQ(ReadPixel(PixelX(2), PixelY(1.2f)), kGreen);
        EXPECT_EQ(ReadPixel(PixelX(3), PixelY(0)), kBlack);
        EXPECT_EQ(ReadPixel(PixelX(1), PixelY(0)), kRed);
    }
    EXPECT_EQ(skin.DeformGroup(0), 2);

    // Another highlighted bone is drawn in other debug colours: recorded
    // again. So is a skin whose lists were declared stale.
    c->highlightedBone = kElbow;
    frame();
    EXPECT_EQ(skin.listsRecorded, 6u);
    c->InvalidateSkinLists();
    frame();
    EXPECT_EQ(skin.listsRecorded, 8u);
    EXPECT_EQ(ReadPixel(PixelX(2), PixelY(1.2f)), kGreen);
}

TEST_F(SkinDraw, WithoutDeformationTheRestShapeIsDrawn) {
    auto c = LoadArm();
    ASSERT_TRUE(c->loaded);
    c->drawOptions = kVarnDrawSkin;
    c->GetBone(kElbow)->SetRotation(90, 0, 0, 1);
    for (int k = 0; k < 2; ++k) {
        Begin();
        ASSERT_EQ(c->UpdateAndDraw(-1, 0), 0);
        EXPECT_EQ(ReadPixel(PixelX(3), PixelY(0)), kGreen);
        EXPECT_EQ(ReadPixel(PixelX(2), PixelY(1.2f)), kBlack);
    }
    EXPECT_NE(c->Skin()->skinMesh->subsets[1].displayList, 0u);
    EXPECT_EQ(c->Skin()->listsRecorded, 0u);
}

TEST_F(SkinDraw, ADisabledBoneDropsItsTrianglesAndBackFacesDoubleThem) {
    auto c = LoadArm();
    ASSERT_TRUE(c->loaded);
    // Lists hold what the flags of their recording asked for.
    EXPECT_EQ(FeedbackTriangles(*c, 0), 6);
    c->InvalidateSkinLists();
    EXPECT_EQ(FeedbackTriangles(*c, kMeshDrawDoubleSided | kMeshDrawNoCulling), 12);

    // Only the two triangles between x = 0 and x = 1 weigh nothing on the
    // elbow; they follow the shoulder's turn.
    c->Skin()->boneEnabled[kElbow] = 0;
    c->InvalidateSkinLists();
    c->GetBone(kShoulder)->SetRotation(90, 0, 0, 1);
    EXPECT_EQ(FeedbackTriangles(*c, 0), 2);
    c->InvalidateSkinLists();
    EXPECT_EQ(FeedbackTriangles(*c, kMeshDrawDoubleSided | kMeshDrawNoCulling), 4);
    Begin();
    c->UpdateAndDraw(-1, 0);
    EXPECT_EQ(ReadPixel(PixelX(0), PixelY(0.5f)), kRed);  // (0.5, 0) turned
    EXPECT_EQ(ReadPixel(PixelX(1), PixelY(0)), kBlack);
}

// Three squares one behind the other over the same pixels: translucent red
// nearest (group 0), translucent blue (group 1), opaque green farthest
// (group 2).
SkelFile LayeredSkin() {
    SkelFile f = ArmSkinFixture();
    std::string materials = "MatCount: 1\nClass: Multi\nNSubs: 3\n";
    for (const char* m : {"Tr: 0.5\nSh: 0\nSI: 1 0 0", "Tr: 0.5\nSh: 0\nSI: 0 0 1", "Tr: 0\nSh: 0\nSI: 0 1 0"})
        materials += std::string("Am: 0 0 0\nDi: 0 0 0\nSp: 0 0 0\n") + m + "\nTx: N\nTS: N\n}\n";
    f.materials = materials + "ENDMATERIALS\n";
    SkelObject& skin = f.objects[3];
    skin.vertices.clear();
    std::vector<std::vector<std::pair<int32_t, float>>> weights;
    skin.groups.clear();
    for (int32_t g = 0; g < 3; ++g) {
        const float z = -0.5f * float(g);
        const float xy[4][2] = {{1.5f, -0.5f}, {2.5f, -0.5f}, {2.5f, 0.5f}, {1.5f, 0.5f}};
        for (const auto& p : xy) {
            skin.vertices.insert(skin.vertices.end(), {p[0], p[1], z});
            weights.push_back({{kShoulder, 1.0f}});
        }
        const int32_t v = g * 4;
        skin.groups.push_back(SkelGroup{g, {{v, v + 1, v + 2}, {v, v + 2, v + 3}}, {}});
    }
    skin.skin = SkinRecords(weights);
    return f;
}

struct OrderCase {
    int32_t flags;
    int r, g, b;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << (c.flags ? "farthest first" : "in order"); }

class SkinTranslucency : public SkinDraw, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SkinTranslucency, TranslucentGroupsComeAfterTheOpaqueOnes) {
    auto c = LoadArm(LayeredSkin());
    ASSERT_TRUE(c->loaded);
    // Drawn from the lists, then deformed as the shoulder lifts the squares
    // by 1.5, then from the lists again.
    for (float y : {0.0f, 0.0f, 1.5f, 1.5f}) {
        c->GetBone(kShoulder)->SetPosition(0, y, 0);
        Begin();
        ASSERT_EQ(c->UpdateAndDraw(-1, GetParam().flags), 0);
        const RgbPixel p = ReadPixel(100, PixelY(y));
        EXPECT_TRUE(Near(p, GetParam().r, GetParam().g, GetParam().b)) << p << " at " << y;
        if (y > 0) {
            EXPECT_EQ(ReadPixel(100, 100), kBlack);
        }
    }
}

// In group order the blue square, behind the red one drawn first, is
// hidden; farthest first it shows through.
INSTANTIATE_TEST_SUITE_P(Table, SkinTranslucency,
                         ::testing::Values(OrderCase{0, 128, 128, 0}, OrderCase{kMeshDrawSorted, 128, 64, 64}));

TEST_F(SkinDraw, TheBoxFollowsTheDeformedSkinEvery30thDraw) {
    auto c = LoadArm();
    ASSERT_TRUE(c->loaded);
    const VRBoneMesh& mesh = *c->Skin()->skinMesh;
    Begin();
    c->UpdateAndDraw(-1, 0);
    c->GetBone(kElbow)->SetRotation(90, 0, 0, 1);
    for (int k = 2; k <= 30; ++k) c->UpdateAndDraw(-1, 0);
    EXPECT_FLOAT_EQ(mesh.box.max[1], 0.5f);
    c->UpdateAndDraw(-1, 0);
    EXPECT_NEAR(mesh.box.max[1], 2.0f, 1e-5f);
    EXPECT_NEAR(mesh.box.max[0], 2.5f, 1e-5f);
}

TEST_F(SkinDraw, TheWeightsViewLeavesTheSkinInPlace) {
    auto c = LoadArm();
    ASSERT_TRUE(c->loaded);
    c->drawOptions |= kVarnShowWeights;
    Begin();
    float before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    ASSERT_EQ(c->UpdateAndDraw(-1, 0), 0);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    ExpectMatricesNear(before, after, 0);
    EXPECT_EQ(ReadPixel(PixelX(3), PixelY(0)), kGreen);
    GLint modes[2];
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
