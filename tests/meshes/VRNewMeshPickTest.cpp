// Picking subsets with GL selection, the highlight it leaves, the display
// lists the subset setters let go, and the oriented box's debug drawing,
// under a real GL context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "MeshFixtures.h"
#include "meshes/VRNewMesh.h"
#include "meshes/VROrientedBox.h"
#include "scene/VRScene.h"
#include "support/GlSceneFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace meshtest;
using namespace qemtest;

namespace {

// Axis-aligned quads at z 0, one subset each: (x0, y0, x1, y1) in the
// -1..1 square that the test's projection shows on the whole window.
Geometry Rectangles(const std::vector<std::array<float, 4>>& rects) {
    Geometry g;
    for (size_t i = 0; i < rects.size(); ++i) {
        const auto& r = rects[i];
        g.positions.insert(g.positions.end(), {r[0], r[1], 0, r[2], r[1], 0, r[2], r[3], 0, r[0], r[3], 0});
        const int32_t v = static_cast<int32_t>(i) * 4;
        g.triangles.insert(g.triangles.end(), {v, v + 1, v + 2, v, v + 2, v + 3});
        g.ranges.insert(g.ranges.end(), {static_cast<int32_t>(i) * 2, 2});
        g.names.push_back("r" + std::to_string(i));
    }
    return g;
}

class MeshPick : public GlSceneFixture {
protected:
    void SetUp() override {
        GlSceneFixture::SetUp();
        if (IsSkipped()) return;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glGetFloatv(GL_PROJECTION_MATRIX, SceneProjectionMatrix);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
    }
    // Window pixel (counted from the top) of a point of the square.
    static int PixelX(float x) { return static_cast<int>((x + 1) / 2 * kWidth); }
    static int PixelY(float y) { return static_cast<int>((1 - y) / 2 * kHeight); }
    int32_t PickAt(VRNewMesh& mesh, float x, float y) { return mesh.Pick(0, PixelX(x), PixelY(y)); }
    static bool Black(int x, int y) { return ReadPixel(x, kHeight - 1 - y) == RgbPixel(); }
};

}  // namespace

TEST_F(MeshPick, TheLowestSubsetUnderThePixelPlusTwo) {
    VRNewMesh mesh;
    // Subset 1 lies over the right half of subset 0; subset 2 alone.
    ASSERT_EQ(mesh.SetGeometry(Rectangles({{-0.9f, -0.5f, 0.1f, 0.5f}, {-0.4f, -0.5f, 0.1f, 0.5f},
                                           {0.5f, -0.5f, 0.9f, 0.5f}})
                                   .View()),
              0);
    EXPECT_EQ(PickAt(mesh, -0.7f, 0), 2);
    EXPECT_EQ(PickAt(mesh, -0.2f, 0), 2);  // subsets 0 and 1: the lower
    EXPECT_EQ(PickAt(mesh, 0.7f, 0), 4);
    EXPECT_EQ(PickAt(mesh, 0.3f, 0), -1);   // background
    EXPECT_EQ(PickAt(mesh, -0.7f, 0.8f), -1);
    mesh.Hide(2);
    EXPECT_EQ(PickAt(mesh, 0.7f, 0), 4);  // hidden subsets are picked too
    EXPECT_EQ(VRNewMesh().Pick(0, 5, 5), -1);

    // The projection stack is as it was; the state the highlight leaves.
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    GLint mode = 0, modes[2] = {0, 0};
    glGetIntegerv(GL_RENDER_MODE, &mode);
    EXPECT_EQ(mode, GL_RENDER);
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(modes[1], GL_FILL);
    float width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshPick, TheSubsetFoundIsHighlighted) {
    VRNewMesh mesh;
    ASSERT_EQ(mesh.SetGeometry(Rectangles({{-0.9f, -0.5f, -0.1f, 0.5f}, {0.1f, -0.5f, 0.9f, 0.5f}}).View()), 0);
    ClearWindow(0, 0, 0);
    glEnable(GL_LIGHTING);
    EXPECT_EQ(PickAt(mesh, 0.5f, 0), 3);
    EXPECT_FALSE(Black(PixelX(0.5f), PixelY(0)));
    EXPECT_TRUE(Black(PixelX(-0.5f), PixelY(0)));
    ClearWindow(0, 0, 0);
    EXPECT_EQ(PickAt(mesh, 0, 0), -1);
    EXPECT_TRUE(Black(PixelX(0.5f), PixelY(0)));
    EXPECT_TRUE(Black(PixelX(-0.5f), PixelY(0)));
}

TEST_F(MeshPick, SeventySubsetsArePickedRight) {
    // A 10 x 7 grid of cells, and one last subset over the whole square:
    // every cell answers its own index, the gaps the last subset.
    std::vector<std::array<float, 4>> cells;
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 10; ++column) {
            const float x = -1 + column * 0.2f, y = -1 + row * (2.0f / 7);
            cells.push_back({x + 0.02f, y + 0.02f, x + 0.18f, y + 2.0f / 7 - 0.02f});
        }
    cells.push_back({-1, -1, 1, 1});
    VRNewMesh mesh;
    ASSERT_EQ(mesh.SetGeometry(Rectangles(cells).View()), 0);
    for (int32_t i = 0; i < 70; ++i) {
        const auto& c = cells[static_cast<size_t>(i)];
        EXPECT_EQ(PickAt(mesh, (c[0] + c[2]) / 2, (c[1] + c[3]) / 2), i + 2) << "cell " << i;
    }
    EXPECT_EQ(PickAt(mesh, cells[69][2] + 0.01f, cells[69][1]), 72);
}

TEST_F(MeshPick, SettersLetTheSubsetListsGo) {
    VRNewMesh mesh;
    ASSERT_EQ(mesh.SetGeometry(Rectangles({{-1, -1, 0, 0}, {0, 0, 1, 1}, {0, -1, 1, 0}}).View()), 0);
    auto record = [&] {
        for (VRMeshSubset& s : mesh.subsets) {
            s.displayList = glGenLists(1);
            s.secondDisplayList = glGenLists(1);
            glNewList(s.displayList, GL_COMPILE);
            glEndList();
            glNewList(s.secondDisplayList, GL_COMPILE);
            glEndList();
        }
    };
    auto gone = [&](size_t i) {
        const VRMeshSubset& s = mesh.subsets[i];
        return s.displayList == 0 && s.secondDisplayList == 0;
    };
    record();
    GLuint first = mesh.subsets[0].displayList;
    EXPECT_EQ(mesh.SubsetSetFrontFace(0, GL_CW), 0);
    EXPECT_EQ(mesh.subsets[0].frontFace, GL_CW);
    EXPECT_TRUE(gone(0));
    EXPECT_FALSE(glIsList(first));
    EXPECT_FALSE(gone(1));
    EXPECT_EQ(mesh.SubsetSetDoubleSideByName("r", 1, 1), 3);
    EXPECT_TRUE(gone(1) && gone(2));
    EXPECT_EQ(mesh.subsets[2].doubleSided, 1);

    // Subsets 0 and 2 share material 0: a texture parameter change of it
    // lets both subsets' lists go.
    record();
    mesh.subsets[2].materialIndex = 0;
    EXPECT_EQ(mesh.ChangeTextureParams(0, 2, 4.0f, 0), 0);
    EXPECT_TRUE(gone(0) && gone(2));
    EXPECT_FALSE(gone(1));
    VRMaterial other;
    EXPECT_EQ(mesh.SubsetSetMaterial(1, &other), 0);
    EXPECT_TRUE(gone(1));
}

TEST_F(MeshPick, OrientedBoxOutlineLeavesTheStateAsFound) {
    VRBoundingBox box;
    box.min[0] = box.min[1] = box.min[2] = -0.5f;
    box.max[0] = box.max[1] = box.max[2] = 0.5f;
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.2f, 0, 0, 1};
    const VROrientedBox b(box, at);
    glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_POINT);
    glColor4f(0.3f, 0.3f, 0.3f, 1);
    for (uint8_t highlight : {0, 1}) {
        ClearWindow(0, 0, 0);
        b.Draw(highlight);
        // The left edge at x = -0.3 is drawn, blue (0, 0.1, 1) or green
        // (0, 1, 0.1); the middle of the face is not.
        const std::vector<RgbPixel> around = ReadPixels(PixelX(-0.3f) - 2, kHeight - 1 - PixelY(0), 5, 1);
        const bool drawn = std::any_of(around.begin(), around.end(), [&](const RgbPixel& p) {
            const uint8_t strong = highlight ? p.b : p.g, weak = highlight ? p.g : p.b;
            return p.r == 0 && strong == 255 && weak > 20 && weak < 30;
        });
        EXPECT_TRUE(drawn) << "highlight " << int(highlight) << ": " << around[2];
        EXPECT_TRUE(Black(PixelX(0.2f), PixelY(0.1f)));
    }
    GLint modes[2];
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(modes[1], GL_POINT);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.3f);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
}

}  // namespace QEM_UNITY_ID
}  // namespace
