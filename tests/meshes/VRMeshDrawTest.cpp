// The older mesh drawn in the test window under a scene frame (camera at the
// origin looking down -z, light 0 off, no ambient light, so a lit face shows
// its material's emission): the view-volume results, picking, and queued
// loads taken one per frame begin.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "meshes/VRMesh.h"
#include "scene/EngineServices.h"
#include "scene/VRScene.h"
#include "support/GlSceneFixture.h"
#include "support/ImageFiles.h"
#include "support/RtgCube.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Draws the RTG mesh in a real GL window and checks what Draw returns, what reaches the screen and
// which GL state is left afterwards. SetUp writes a red cube of two subsets, loads it, turns
// frustum culling on and begins a scene frame. Each test then places the mesh with glTranslatef
// inside a push and pop, and reads pixels at points found by Project. TearDown checks that no GL
// error was raised, unhooks the queued-load callback, drains any queued loads, and restores the
// base folder and the culling flag, so no test leaves work or settings for the next.
class VRMeshDrawTest : public GlSceneFixture {
protected:
    void SetUp() override {
        GlSceneFixture::SetUp();
        // When the fixture is skipped, none of the GL setup runs.
        if (IsSkipped()) return;
        SetBaseDirectory(folder.Path().c_str());
        FrustumCullingFlag = 1;
        scene->Disable(0);
        scene->SetAmbientLight(0, 0, 0);
        // Two subsets: the +z face, then the rest.
        std::ofstream(folder.Make("red.rtg")) << RtgCube("1 0 0", -1, 1, true);
        mesh = std::make_unique<VRMesh>("red.rtg", 0);
        // The frame is begun here, so every test draws inside an open frame; tests that need a
        // later frame end this one and begin another.
        scene->SceneBegin(nullptr, 0);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            // The hook is removed before draining, so the queue is emptied directly rather than by
            // a later frame begin.
            SceneHooks().loadPendingMesh = nullptr;
            while (PendingMeshLoads() > 0) LoadPendingMesh();
            SetBaseDirectory("");
            FrustumCullingFlag = 1;
        }
        GlSceneFixture::TearDown();
    }
    // Where a point of the current model-view lands in the window.
    static void Project(float x, float y, float z, int* wx, int* wy) {
        // gluProject counts y from the window's bottom. Because the current model-view is used,
        // call this under the same translation as the mesh it locates.
        double mv[16], pr[16], px, py, pz;
        GLint vp[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        glGetIntegerv(GL_VIEWPORT, vp);
        gluProject(x, y, z, mv, pr, vp, &px, &py, &pz);
        *wx = static_cast<int>(px);
        *wy = static_cast<int>(py);
    }

    ScratchFolder folder;
    std::unique_ptr<VRMesh> mesh;
};

}  // namespace

TEST_F(VRMeshDrawTest, DrawAnswersTheViewVolumeResultAndShowsTheMaterial) {
    // Draw answers 2 when the mesh is drawn wholly inside the view volume, -1 when it is culled,
    // and 1 when it crosses the near plane. With culling off, even a mesh behind the camera
    // answers 2.
    const struct {
        float x, y, z;
        int32_t culling, expected;
    } cases[] = {
        {0, 0, -6, 1, 2},
        {0, 3, -20, 1, 2},   // wholly above the eye's level, inside the frustum
        {0, -3, -20, 1, 2},  // and below
        {0, 0, 20, 1, -1},   // behind the camera
        {0, 0, 20, 0, 2},    // culling off
        {0, 0, -2000, 1, -1},  // past the far plane
        {40, 0, -20, 1, -1},   // far to the right
        {0, 0, -0.5f, 1, 1},   // around the near plane
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
        FrustumCullingFlag = c.culling;
        glPushMatrix();
        glTranslatef(c.x, c.y, c.z);
        EXPECT_EQ(mesh->Draw(0, 0, 0), c.expected);
        glPopMatrix();
    }
    // Culling goes back on for the pixel check.
    FrustumCullingFlag = 1;
    ClearWindow(0, 0, 0);
    glPushMatrix();
    glTranslatef(0, 3, -20);
    // The scene counts 6 primitives for one draw of the cube.
    const int32_t before = scene->primitiveCount;
    EXPECT_EQ(mesh->Draw(0, 0, 0), 2);
    EXPECT_EQ(scene->primitiveCount - before, 6);
    int x, y;
    // (0, 0, 1) is the centre of the +z face, which faces the camera, so its red emission is what
    // shows.
    Project(0, 0, 1, &x, &y);
    EXPECT_EQ(ReadPixel(x, y), (RgbPixel{255, 0, 0}));
    glPopMatrix();
    // A corner pixel keeps the clear colour, since the mesh at (0, 3, -20) covers only the middle.
    EXPECT_EQ(ReadPixel(2, 2), (RgbPixel{0, 0, 0}));
}

TEST_F(VRMeshDrawTest, PickFindsTheSubsetUnderThePixelAndLeavesTheWindowAndStateAlone) {
    ClearWindow(0, 0, 0.5f);
    glPushMatrix();
    glTranslatef(0, 0, -6);
    int x, y;
    Project(0, 0, 1, &x, &y);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int top = viewport[3] - y;  // pick pixels count from the top
    // Read before picking, to show that the pick leaves nothing drawn in the window.
    const RgbPixel background = ReadPixel(x, y);
    // Blend off and depth test on are set by the test, so the checks below show that Draw put back
    // the caller's state and not its own.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    EXPECT_EQ(mesh->Draw(kVRMeshPick, x, top), 0);  // the +z face is subset 0
    // pickedSubset is 1 after a hit and 0 after a miss.
    EXPECT_EQ(mesh->pickedSubset, 1);
    // Pixel (3, 3) from the top lies outside the mesh, so the pick answers -1.
    EXPECT_EQ(mesh->Draw(kVRMeshPick, 3, 3), -1);
    EXPECT_EQ(mesh->pickedSubset, 0);
    // A pixel in the top-left corner, far from the mesh, still shows the background.
    EXPECT_EQ(ReadPixel(4, viewport[3] - 4), background);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
    glPopMatrix();
}

TEST_F(VRMeshDrawTest, QueuedMeshesLoadOnePerFrameBeginInOrder) {
    // With the hook set, each SceneBegin runs one queued load.
    SceneHooks().loadPendingMesh = LoadPendingMesh;
    std::ofstream(folder.Make("green.rtg")) << RtgCube("0 1 0", -1, 1, true);
    auto a = std::make_unique<VRMesh>("green.rtg", kVRMeshQueued);
    auto b = std::make_unique<VRMesh>("green.rtg", kVRMeshQueued);
    auto c = std::make_unique<VRMesh>("red.rtg", kVRMeshQueued);
    glPushMatrix();
    glTranslatef(0, 0, -6);
    ClearWindow(0, 0, 0);
    a->Draw(0, 0, 0);  // nothing loaded yet: nothing drawn
    int x, y;
    Project(0, 0, 1, &x, &y);
    EXPECT_EQ(ReadPixel(x, y), (RgbPixel{0, 0, 0}));
    glPopMatrix();
    // Ending this frame and beginning the next takes the first queued load, which is a's.
    scene->SceneEnd();

    scene->SceneBegin(nullptr, 0);
    // Only a has loaded; b is still waiting its turn.
    EXPECT_EQ(a->SubsetCount(), 2);
    EXPECT_EQ(b->SubsetCount(), 0);
    b.reset();  // released before its turn
    scene->SceneEnd();
    // This frame begin goes to c, because b's entry went when b was released.
    scene->SceneBegin(nullptr, 0);
    EXPECT_EQ(c->SubsetCount(), 2);
    EXPECT_EQ(PendingMeshLoads(), 0);
    // The same -6 shift as the earlier projection, so x and y name the face centre again.
    glTranslatef(0, 0, -6);
    a->Draw(0, 0, 0);
    EXPECT_EQ(ReadPixel(x, y), (RgbPixel{0, 255, 0}));
}

TEST_F(VRMeshDrawTest, TexturedFacesShowTheirTextureUnlessTexturesAreRefused) {
    std::vector<uint8_t> blue;
    // Sixteen pure-blue texels for a 4 by 4 RGB image.
    for (int k = 0; k < 16; ++k) blue.insert(blue.end(), {0, 0, 255});
    std::ofstream(folder.Make("blue.png"), std::ios::binary) << PngBytes(4, 4, 3, blue);
    // One emissive white material, textured with blue.png, on a square at z 0. TRANSPARENCY 1 is
    // an alpha of 1, so the square is opaque.
    std::ofstream(folder.Make("tex.rtg"))
        << "OUTPUT_TEX_COORDS on\nMATERIAL_LIST 1\nMATERIAL\nAMBIENT 0 0 0\nDIFFUSE 0 0 0\nSPECULAR 0 0 0\n"
           "EMMISION 1 1 1\nSHININESS 0\nTRANSPARENCY 1\nTEXTURE_NAME - - - blue.png\n"
           "OBJECT_START face v4 t4 p1\nUSES_MATERIAL 0\nVERTEX list\n-1 -1 0\n1 -1 0\n1 1 0\n-1 1 0\n"
           "TEXCOORD\n0 0\n1 0\n1 1\n0 1\nPOLYGON list\nv 0 1 2 3 t 0 1 2 3\n";
    VRMesh textured("tex.rtg", 0);
    VRMesh refused("tex.rtg", kVRMeshNoTextures);
    ASSERT_EQ(textured.materials.size(), 1u);
    // Loading with kVRMeshNoTextures leaves the layer empty, while a plain load fills it.
    EXPECT_NE(textured.materials[0].LayerTexture(0), nullptr);
    EXPECT_EQ(refused.materials[0].LayerTexture(0), nullptr);
    EXPECT_EQ(textured.TextureQuadCount(), 1);

    // Blue shows while the texture draws. Refusing textures, whether at draw time or at load time,
    // leaves the white emission.
    const struct {
        VRMesh* mesh;
        int32_t flags;
        RgbPixel expected;
    } cases[] = {
        {&textured, 0, {0, 0, 255}},
        {&textured, kVRMeshNoTextures, {255, 255, 255}},
        {&textured, kVRMeshTextureLevel, {0, 0, 255}},  // level 0 of the argument 7, clamped to 3
        {&refused, 0, {255, 255, 255}},
    };
    int x = 0, y = 0;
    for (const auto& c : cases) {
        ClearWindow(0, 0, 0);
        glPushMatrix();
        glTranslatef(0, 0, -5);
        // 7 is the level argument, and every case must draw in full (2).
        EXPECT_EQ(c.mesh->Draw(c.flags, 7, 0), 2);
        Project(0, 0, 0, &x, &y);
        EXPECT_EQ(ReadPixel(x, y), c.expected) << c.flags;
        glPopMatrix();
        // Texturing is turned off between cases so the next one starts untextured.
        glDisable(GL_TEXTURE_2D);
    }
}

// Flags 0x1, 0x2 and 0x8 give a VRML texture wider and higher than 32
// texels three half-size copies; a smaller one gets none.
TEST_F(VRMeshDrawTest, VrmlTexturesGetHalfSizeLevelsWhenLargeEnough) {
    // Two squares of 256 and 32 texels, every channel 200.
    for (int side : {256, 32}) {
        std::ofstream(folder.Make("t" + std::to_string(side) + ".png"), std::ios::binary)
            << PngBytes(side, side, 3, std::vector<uint8_t>(static_cast<size_t>(side) * side * 3, 200));
    }
    // A 256 texture with 0x1, or with 0x2 and 0x8, gets widths 256, 128, 64 and 32. Without those
    // flags, or at 32, it gets one level, and with textures refused it gets none.
    const struct {
        int side;
        int32_t flags;
        int levels;
    } cases[] = {{256, 0x1, 4}, {256, 0x2 | 0x8, 4}, {256, 0, 1}, {32, 0x1, 1}, {256, 0x1 | kVRMeshNoTextures, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.side << " " << c.flags);
        const std::string name = "tex" + std::to_string(c.side) + "_" + std::to_string(c.flags) + ".wrl";
        std::ofstream(folder.Make(name)) << "Shape { appearance Appearance { material Material { } texture "
                                            "ImageTexture { url \"t" + std::to_string(c.side) + ".png\" } } }\n";
        VRMesh mesh(name.c_str(), c.flags);
        ASSERT_EQ(mesh.materials.size(), 1u);
        int levels = 0;
        for (int k = 0; k < kMaterialTextureLevels; ++k) {
            // Level k must be the image halved k times, side >> k, so level 3 of 256 is 256 >> 3 =
            // 32.
            if (VRTexture* t = mesh.materials[0].texture[k].Get()) {
                ++levels;
                EXPECT_EQ(t->width, c.side >> k);
            }
        }
        EXPECT_EQ(levels, c.levels);
    }
}

TEST_F(VRMeshDrawTest, DrawFlagsSetTheirStateAndPutBackWhatTheyChange) {
    // After the draw, 0x400 leaves lighting off and 0x800 leaves face culling off, while the other
    // flags leave both on. Every case must end in fill mode with texture generation off.
    const struct {
        int32_t flags;
        bool lighting, culling;
    } cases[] = {
        {0, true, true},
        {0x400, false, true},
        {0x800, true, false},
        {0x10 | 0x2000 | 0x40000, true, true},
    };
    glPushMatrix();
    glTranslatef(0, 0, -6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(mesh->Draw(c.flags, 0, 0), 2);
        EXPECT_EQ(glIsEnabled(GL_LIGHTING) != GL_FALSE, c.lighting);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) != GL_FALSE, c.culling);
        GLint modes[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, modes);
        EXPECT_EQ(modes[0], GL_FILL);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
    }
    // One point per triangle: a triangle's centroid lights up, its corner
    // region does not.
    std::ofstream(folder.Make("tri.rtg")) << "MATERIAL_LIST 1\nMATERIAL\nAMBIENT 0 0 0\nDIFFUSE 0 0 0\nSPECULAR 0 0 0\n"
                                             "EMMISION 0 1 0\nSHININESS 0\nTRANSPARENCY 1\n"
                                             "OBJECT_START t v3 p1\nVERTEX list\n0 0 0\n3 0 0\n0 3 0\n"
                                             "POLYGON list\nv 0 1 2\n";
    // The vertices (0,0,0), (3,0,0) and (0,3,0) have their centroid at (1,1,0).
    VRMesh triangle("tri.rtg", 0);
    ClearWindow(0, 0, 0);
    // 0x80000 draws one point per triangle, and lighting is still on afterwards.
    EXPECT_EQ(triangle.Draw(0x80000, 0, 0), 2);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    int x, y, cx, cy;
    // (0.999, 0.999) is just short of the centroid, so the point's pixel is the one read; (0.2,
    // 0.2) lies near a corner, where nothing is drawn.
    Project(0.999f, 0.999f, 0, &x, &y);
    Project(0.2f, 0.2f, 0, &cx, &cy);
    EXPECT_EQ(ReadPixel(x, y), (RgbPixel{0, 255, 0}));
    EXPECT_EQ(ReadPixel(cx, cy), (RgbPixel{0, 0, 0}));
    glPopMatrix();
}

}  // namespace QEM_UNITY_ID
}  // namespace
