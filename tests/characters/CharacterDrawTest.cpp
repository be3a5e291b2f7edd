// Drawing the components' boxes under an identity projection: the oriented
// boxes in green, or blue where a box test marked the mesh (the mark then
// cleared), the axis-aligned mesh boxes in the current model-view, and one
// component's box in its place.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/CharacterFixtures.h"
#include "characters/VRCharacter.h"
#include "scene/EngineServices.h"
#include "support/GlWindowFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Two components under the root, each with a cube from 0 to 0.5.
std::unique_ptr<VRCharacter> TwoCubes() {
    auto c = std::make_unique<VRCharacter>();
    c->Allocate(2, 2, 0);
    c->componentCount = 2;
    const float min[3] = {0, 0, 0}, max[3] = {0.5f, 0.5f, 0.5f};
    for (int32_t i = 0; i < 2; ++i) {
        chartest::MakeBox(c->meshes[size_t(i)], min, max);
        VRObj& node = c->components[size_t(i)];
        node.id = i;
        c->root->AddChild(&node, 0, 0, 0);
        node.LinkToNewMesh(&c->meshes[size_t(i)]);
    }
    // Component 0 on the left half of the window, component 1 on the right.
    c->components[0].SetPosition(-0.8f, -0.25f, 0);
    c->components[1].SetPosition(0.3f, -0.25f, 0);
    return c;
}

struct Counts {
    int green = 0, blue = 0, white = 0;
};

// Pixels of each line colour in the columns [x0, x1).
Counts CountColours(int x0, int x1) {
    Counts counts;
    const auto pixels = GlWindowFixture::ReadPixels(0, 0, GlWindowFixture::kWidth, GlWindowFixture::kHeight);
    for (int y = 0; y < GlWindowFixture::kHeight; ++y)
        for (int x = x0; x < x1; ++x) {
            const RgbPixel& p = pixels[size_t(y) * GlWindowFixture::kWidth + size_t(x)];
            if (p.r > 200 && p.g > 200 && p.b > 200)
                ++counts.white;
            else if (p.g > 200 && p.b < 100)
                ++counts.green;
            else if (p.b > 200 && p.g < 100)
                ++counts.blue;
        }
    return counts;
}

class CharacterDraw : public GlWindowFixture {
protected:
    void SetUp() override {
        GlWindowFixture::SetUp();
        if (IsSkipped()) return;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glColor3f(1, 1, 1);
    }
};

}  // namespace

TEST_F(CharacterDraw, OrientedBoxesShowTheCollisionMarkOnce) {
    auto c = TwoCubes();
    c->meshes[1].collisionMark = 1;
    c->DrawBBoxes(1);
    const int half = kWidth / 2;
    Counts left = CountColours(0, half), right = CountColours(half, kWidth);
    EXPECT_GT(left.green, 0);
    EXPECT_EQ(0, left.blue);
    EXPECT_GT(right.blue, 0);
    EXPECT_EQ(0, right.green);
    EXPECT_EQ(0, c->meshes[1].collisionMark);

    // The mark is gone: the next draw shows both boxes green.
    ClearWindow(0, 0, 0);
    c->DrawBBoxes(1);
    right = CountColours(half, kWidth);
    EXPECT_GT(right.green, 0);
    EXPECT_EQ(0, right.blue);
}

TEST_F(CharacterDraw, MeshBoxesAndOneComponentBox) {
    auto c = TwoCubes();
    const int half = kWidth / 2;
    // The axis-aligned boxes in the model-view: moved right by 1, both land
    // on the right half.
    glTranslatef(1.0f, 0, 0);
    c->DrawBBoxes(0);
    glLoadIdentity();
    EXPECT_EQ(0, CountColours(0, half).white);
    EXPECT_GT(CountColours(half, kWidth).white, 0);

    ClearWindow(0, 0, 0);
    EXPECT_EQ(0, c->ComponentDrawBBox(1, 0));
    EXPECT_GT(CountColours(0, half).white, 0);
    EXPECT_EQ(0, CountColours(half, kWidth).white);
    EXPECT_EQ(-1, c->ComponentDrawBBox(1, 2));
    // The model-view is as it was.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(1.0f, m[0]);
    EXPECT_EQ(0.0f, m[12]);
}

TEST_F(CharacterDraw, ComponentTurnsAboutAWorldAxis) {
    // Node rotations are built on the GL stack. Under a root scaled by 2
    // the world axis y reaches the component as (0, 0.5, 0): still y.
    auto c = TwoCubes();
    c->SetScale(2, 2, 2);
    ASSERT_EQ(0, c->ComponentRotateABS(0, 90, 0, 1, 0));
    float m[16];
    ASSERT_EQ(0.0f, c->ComponentGetAbsMatrix(0, m, 1));
    // The component's x axis now points along world -z, scaled by the root.
    EXPECT_NEAR(0.0f, m[0], 1e-5);
    EXPECT_NEAR(-2.0f, m[2], 1e-5);
    EXPECT_NEAR(2.0f, m[5], 1e-5);
    EXPECT_EQ(-1, c->ComponentRotateABS(5, 90, 0, 1, 0));
    ASSERT_EQ(0, c->ComponentSetRotation(1, 180, 0, 0, 1));
    c->ComponentGetLocalMatrix(1, m);
    EXPECT_NEAR(-1.0f, m[0], 1e-5);
}

namespace {

std::vector<int32_t> g_drawn;
void RecordDraw(int32_t index, void*) { g_drawn.push_back(index); }

}  // namespace

// Two translucent components 2 and 5 from the camera: the main pass skips
// them, the translucent pass draws the farther one first, and the marks
// are as before. A component whose place is not a number sorts last; a
// frame count of 0 divides nothing.
TEST_F(CharacterDraw, TranslucentComponentsDrawFarthestFirst) {
    auto c = TwoCubes();
    c->components[0].SetPosition(0, 0, -2);
    c->components[1].SetPosition(0, 0, -5);
    for (int32_t i = 0; i < 2; ++i) {
        VRNewMesh& mesh = c->meshes[size_t(i)];
        mesh.materials = std::make_shared<VRMaterialArray>(1);
        (*mesh.materials)[0].diffuse[3] = 0.5f;
        mesh.subsets[0].materialIndex = 0;
        c->components[size_t(i)].LinkToPreCallback(RecordDraw, i, nullptr);
    }
    g_drawn.clear();
    EXPECT_EQ(0, c->DrawAbs(-1, 0));
    EXPECT_EQ((std::vector<int32_t>{1, 0}), g_drawn);
    EXPECT_EQ(kComponentTranslucent, c->transparencyClasses[0]);
    EXPECT_EQ(2, c->translucentCount);
    EXPECT_EQ(0, c->ComponentIsHidden(0));
    EXPECT_EQ(0, c->ComponentIsHidden(1));

    c->components[1].SetPosition(std::nanf(""), 0, 0);
    int32_t list[2] = {1, 0};
    EXPECT_EQ(2, c->SortByCameraDistance(list, 0, 0));
    EXPECT_EQ(0, list[0]);
    EXPECT_EQ(1, list[1]);

    // A damaged source that counts no frames draws as without one.
    c->frameCount = 0;
    EXPECT_EQ(0, c->DrawAbs(3, 0));
    EXPECT_EQ(-1, c->lastDrawnFrame);
}

namespace {

int QuietError(const char*) { return 0; }

}  // namespace

// Without shader support every component mesh's shader flag goes to 0; a
// program that does not load, or a component that is not there, changes
// nothing.
TEST_F(CharacterDraw, ShaderFlagsFollowTheContextAndFailedLoadsChangeNothing) {
    auto c = TwoCubes();
    for (int32_t i = 0; i < 2; ++i) c->meshes[size_t(i)].shaderFlag = 1;
    const uint32_t supported = GLExtensionFlags;
    GLExtensionFlags = 0;
    c->ShaderActivate(1);
    GLExtensionFlags = supported;
    EXPECT_EQ(0, c->meshes[0].shaderFlag);
    EXPECT_EQ(0, c->meshes[1].shaderFlag);

    SetEngineErrorHandler(QuietError);
    EXPECT_EQ(-1, c->ShaderAdd(0, "no/such/program.glsl", 0, -2));
    EXPECT_EQ(-1, c->ShaderAdd(0, "no/such/program.glsl", 0, 3));
    SetEngineErrorHandler(nullptr);
    EXPECT_EQ(-1, c->meshes[0].subsets[0].shaderIndex);
    EXPECT_EQ(0, c->meshes[0].ShaderCount());
    EXPECT_EQ(-1, c->ShaderAdd(2, "no/such/program.glsl", 0, -2));
    EXPECT_EQ(-1, c->ShaderGetPassNumber(0, 0));
}

}  // namespace QEM_UNITY_ID
}  // namespace
