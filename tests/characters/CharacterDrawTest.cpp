// Drawing the components' boxes under an identity projection: the oriented
// boxes in green, or blue where a box test marked the mesh (the mark then
// cleared), the axis-aligned mesh boxes in the current model-view, and one
// component's box in its place.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/VRCharacter.h"
#include "support/GlWindowFixture.h"

using namespace qemtest;

namespace {

// Two components under the root, each with a cube from 0 to 0.5.
std::unique_ptr<VRCharacter> TwoCubes() {
    auto c = std::make_unique<VRCharacter>();
    c->Allocate(2, 2, 0);
    c->componentCount = 2;
    const float h = 0.5f;
    std::vector<float> positions;
    for (int corner = 0; corner < 8; ++corner)
        for (int k = 0; k < 3; ++k) positions.push_back((corner >> k) & 1 ? h : 0.0f);
    const std::vector<int32_t> triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                            2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    const std::vector<int32_t> ranges = {0, 12};
    const std::vector<std::string> names = {"cube"};
    for (int32_t i = 0; i < 2; ++i) {
        VRMeshGeometry g;
        g.vertexCount = 8;
        g.positions = positions;
        g.triangleCount = 12;
        g.triangles = triangles;
        g.groupCount = 1;
        g.groupRanges = ranges;
        g.groupNames = names;
        EXPECT_EQ(0, c->meshes[size_t(i)].SetGeometry(g));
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
