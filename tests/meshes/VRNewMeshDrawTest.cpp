// Drawing a mesh in a 200 x 200 viewport of the test window, light 0 off and
// no ambient light, so that a lit surface shows exactly its material's
// emission: the view-volume results, which subsets a draw takes, the GL
// state it leaves, translucency and its order, material and subset display
// lists, the mesh list, texture levels and wrap modes, boxes, and the mesh
// as a scene node's new mesh. Then the parts that need no GL.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "meshes/MeshFixtures.h"
#include "meshes/MeshPixels.h"
#include "meshes/VRNewMesh.h"
#include "scene/EngineServices.h"
#include "scene/GLEntryPoints.h"
#include "scene/ShaderPass.h"
#include "scene/SharedTextureManager.h"
#include "scene/VRObj.h"
#include "support/GlSceneFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using meshtest::Geometry;
using meshtest::MakeQuads;
using meshtest::QuadSpec;

namespace {

// Collects every text the engine reports through its warning handler while a fixture test runs.
// SetUp clears it, and FrameAndSubsetSelection clears it again before each case so that counts
// stay per case.
std::vector<std::string> warnings;
// Installed as the engine warning handler in SetUp and removed in TearDown. It stores a copy of
// each text, so checks can compare the exact wording later, trailing newline and space included.
int CaptureWarning(const char* text) {
    warnings.push_back(text);
    return 0;
}

// Colours that pixels are compared against exactly. Lighting gives only emission here, so a
// full-channel material reads back as 0 or 255 with no rounding.
const RgbPixel kBlack{0, 0, 0};
const RgbPixel kRed{255, 0, 0};
const RgbPixel kGreen{0, 255, 0};
const RgbPixel kBlue{0, 0, 255};
const RgbPixel kWhite{255, 255, 255};

// A texture of one colour, its bytes handed to the manager.
VRTexture* SolidTexture(const char* name, int side, uint8_t r, uint8_t g, uint8_t b) {
    // The side is widened to size_t before multiplying, so the int product cannot overflow. A
    // 64-pixel side gives 64 * 64 * 3 = 12288 bytes, three bytes per pixel to match the channel
    // count passed below.
    const size_t bytes = static_cast<size_t>(side) * side * 3;
    auto* pixels = static_cast<uint8_t*>(std::malloc(bytes));
    for (size_t k = 0; k < bytes; k += 3) {
        pixels[k] = r;
        pixels[k + 1] = g;
        pixels[k + 2] = b;
    }
    // The buffer is not freed here; it is passed to the manager with kTexNoMipmaps, so the texture
    // has a single level.
    return SharedTextureManager()->CreateTextureFromBuffer(name, pixels, side, side, 3, kTexNoMipmaps, 0, 0);
}

// Reads the live GL flag, so a check sees what a draw really left behind, whatever the engine
// thinks it set.
bool Enabled(GLenum cap) { return glIsEnabled(cap) != GL_FALSE; }

class MeshDrawTest : public GlSceneFixture {
protected:
    // The fixture's scene and GL context are shared by every test, so each test starts from a
    // known state: a fresh warning list, frustum culling on, the 200-pixel viewport that the
    // pixel-size arithmetic below depends on, and a cleared frame.
    void SetUp() override {
        GlSceneFixture::SetUp();
        // A skipped fixture has no usable context, so none of the GL calls below may run.
        if (IsSkipped()) return;
        warnings.clear();
        SetEngineWarningHandler(CaptureWarning);
        // FrustumCullingFlag is global state; TearDown sets it back to 1 so that no test's change
        // leaks into the next one.
        FrustumCullingFlag = 1;
        glViewport(0, 0, 200, 200);
        scene->Disable(0);
        Begin();
    }
    void TearDown() override {
        // Any GL error still pending after a test fails that test here, which catches draws that
        // issue bad calls without crashing.
        if (!IsSkipped()) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            SetEngineWarningHandler(nullptr);
            FrustumCullingFlag = 1;
        }
        GlSceneFixture::TearDown();
    }
    // A new frame: cleared, the camera at the origin looking down -z.
    void Begin() { scene->SceneBegin(nullptr, 0); }

    // Forwards to meshtest::PixelAt with a scene point. Every check below passes a point on a
    // quad's plane, mostly z = -5.
    static RgbPixel At(float x, float y, float z) { return meshtest::PixelAt(x, y, z); }
    // Allows a difference of 2 per channel for blended results. For example, alpha 0.2 over black
    // gives 0.2 * 255 = 51, which the driver may round either way.
    static void ExpectNear(const RgbPixel& actual, int r, int g, int b) {
        EXPECT_NEAR(actual.r, r, 2) << actual;
        EXPECT_NEAR(actual.g, g, 2) << actual;
        EXPECT_NEAR(actual.b, b, 2) << actual;
    }
};

// Two quads side by side at z = -5, red and green.
std::unique_ptr<VRNewMesh> TwoQuads() {
    // The red quad spans x -2 to -0.5 and the green one x 0.5 to 2. Their centres sit at x = -1.25
    // and 1.25, and the gap around x = 0 stays black.
    return MakeQuads({{-2.0f, -1.0f, -0.5f, 1.0f, -5.0f, {1, 0, 0}}, {0.5f, -1.0f, 2.0f, 1.0f, -5.0f, {0, 1, 0}}});
}

// Six small quads in a row at z = -5, each its own colour.
const float kSixColours[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
std::unique_ptr<VRNewMesh> SixQuads() {
    std::vector<QuadSpec> quads;
    for (int k = 0; k < 6; ++k) {
        const float x = -2.7f + 0.9f * static_cast<float>(k);
        quads.push_back({x, -0.3f, x + 0.6f, 0.3f, -5.0f, {kSixColours[k][0], kSixColours[k][1], kSixColours[k][2]}});
    }
    return MakeQuads(quads);
}
// Each channel in kSixColours is 0 or 1, so the product with 255 is exactly 0 or 255 and compares
// equal with the pixel read back.
RgbPixel SixColour(int k) {
    return {static_cast<uint8_t>(kSixColours[k][0] * 255), static_cast<uint8_t>(kSixColours[k][1] * 255),
            static_cast<uint8_t>(kSixColours[k][2] * 255)};
}

}  // namespace

// --- What a draw shows and returns -----------------------------------------------

TEST_F(MeshDrawTest, TwoQuadsShowTheirExactColoursAndLeaveLightingCullingOnBlendingOff) {
    // Lighting and culling are turned off and blending is left off beforehand. The checks
    // afterwards then show that the draw sets these three states itself rather than keeping what
    // it found.
    auto mesh = TwoQuads();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glDisable(GL_BLEND);
    EXPECT_EQ(mesh->Draw(0, 0, 0, nullptr), kViewInside);
    EXPECT_EQ(At(-1.25f, 0, -5), kRed);
    EXPECT_EQ(At(1.25f, 0, -5), kGreen);
    EXPECT_EQ(At(0, 0, -5), kBlack);
    EXPECT_EQ(At(0, 2, -5), kBlack);
    EXPECT_TRUE(Enabled(GL_LIGHTING));
    EXPECT_TRUE(Enabled(GL_CULL_FACE));
    EXPECT_FALSE(Enabled(GL_BLEND));
    // Two quads of two triangles each give four primitives.
    EXPECT_EQ(scene->primitiveCount, 4);
}

// Each case builds a fresh mesh and frame. One that is wholly outside the view draws no triangles
// and records no subset list. Any other result draws both triangles of every quad, whatever the
// area class.
TEST_F(MeshDrawTest, ViewVolumeResults) {
    struct Case {
        const char* what;
        std::vector<QuadSpec> quads;
        bool culling;
        float zFar;
        int32_t expected;
        bool areaCulling = false;
    } cases[] = {
        {"in front", {{-1, -1, 1, 1, -5, {1, 0, 0}}}, true, 1000, kViewInside},
        {"behind the camera", {{-1, -1, 1, 1, 5, {1, 0, 0}}}, true, 1000, kViewOutside},
        {"wider than the view", {{-50, -1, 50, 1, -5, {1, 0, 0}}}, true, 1000, kViewCrossing},
        {"across the top edge", {{-1, 0, 1, 50, -5, {1, 0, 0}}}, true, 1000, kViewCrossing},
        {"left of the view", {{-60, -1, -50, 1, -5, {1, 0, 0}}}, true, 1000, kViewOutside},
        {"right of the view", {{50, -1, 60, 1, -5, {1, 0, 0}}}, true, 1000, kViewOutside},
        {"above the view", {{-1, 50, 1, 60, -5, {1, 0, 0}}}, true, 1000, kViewOutside},
        {"below the view", {{-1, -60, 1, -50, -5, {1, 0, 0}}}, true, 1000, kViewOutside},
        // Every corner is outside some plane, but no plane has them all.
        {"around the view", {{-60, -60, 60, 60, -5, {1, 0, 0}}}, true, 1000, kViewCrossing},
        {"beyond the far plane", {{-1, -1, 1, 1, -20, {1, 0, 0}}}, true, 10, kViewOutside},
        // Depths count from the eye: just inside the far plane is inside.
        {"just before the far plane", {{-1, -1, 1, 1, -9.5f, {1, 0, 0}}}, true, 10, kViewInside},
        {"behind, culling off", {{-1, -1, 1, 1, 5, {1, 0, 0}}}, false, 1000, kViewInside},
        // About 0.7 and 10.4 pixels on a side: below 10 and 200 square pixels.
        {"tiny, area culling", {{-0.01f, -0.01f, 0.01f, 0.01f, -5, {1, 0, 0}}}, true, 1000, kViewOutside, true},
        {"small, area culling", {{-0.15f, -0.15f, 0.15f, 0.15f, -5, {1, 0, 0}}}, true, 1000, kViewSmall, true},
        {"large, area culling", {{-1, -1, 1, 1, -5, {1, 0, 0}}}, true, 1000, kViewInside, true},
        // Corners behind the eye give no area (measured at the last corner,
        // 500 behind, this one would look tiny): no area culling.
        {"around the eye, area culling", {{-1, -1, 1, 1, 500, {1, 0, 0}}, {-1, -1, 1, 1, -5, {1, 0, 0}}}, true, 1000,
         kViewCrossing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // zFar is set before Begin so that the frame's projection uses it.
        scene->currentCamera->zFar = c.zFar;
        Begin();
        c.culling ? scene->Enable(kSceneFrustumCulling) : scene->Disable(kSceneFrustumCulling);
        scene->screenAreaCulling = c.areaCulling ? 1 : 0;
        auto mesh = MakeQuads(c.quads);
        EXPECT_EQ(mesh->Draw(0, 0, 0, nullptr), c.expected);
        // A quad counts as two primitives, so a drawn case expects twice the number of quads.
        EXPECT_EQ(scene->primitiveCount, c.expected == kViewOutside ? 0 : 2 * static_cast<int>(c.quads.size()));
        if (c.expected == kViewOutside) { EXPECT_EQ(mesh->SubsetGetDList(0, 0), 0); }
    }
    // screenAreaCulling is scene state that outlives this test, so it is switched off again after
    // the loop.
    scene->screenAreaCulling = 0;
}

// The -1 result needs both the flag and a compiled mesh list. Without the flag the culled mesh
// answers 0. A mesh with no list, moved the same 20 units behind the camera, answers 0 even with
// the flag.
TEST_F(MeshDrawTest, CulledMeshWithAListAnswersMinusOneOnlyWhenAsked) {
    auto mesh = TwoQuads();
    mesh->CompileDisplayList(0, 0, 0);
    ASSERT_NE(mesh->displayList, 0u);
    mesh->Translate(0, 0, 20);  // behind the camera
    EXPECT_EQ(mesh->Draw(kMeshDrawCulledListResult, 0, 0, nullptr), -1);
    EXPECT_EQ(mesh->Draw(0, 0, 0, nullptr), 0);
    auto plain = TwoQuads();
    plain->Translate(0, 0, 20);
    EXPECT_EQ(plain->Draw(kMeshDrawCulledListResult, 0, 0, nullptr), 0);
}

// The six quads are six subsets. Frame a of n draws the a-th run of 6 / n subsets, so frame 1 of 2
// draws subsets 3 to 5. A frame or subset index out of range draws nothing, yet the call still
// reports kViewInside. A frame count of 0 draws everything and warns once.
TEST_F(MeshDrawTest, FrameAndSubsetSelection) {
    struct Case {
        const char* what;
        int32_t flags, a, frames;
        std::vector<int> drawn;
        size_t warnings;
    } cases[] = {
        {"frame 1 of 2", kMeshDrawFrame, 1, 2, {3, 4, 5}, 0},
        {"frame 0 of 1", kMeshDrawFrame, 0, 1, {0, 1, 2, 3, 4, 5}, 0},
        {"frame 5 of 2", kMeshDrawFrame, 5, 2, {}, 0},
        {"frame -1", kMeshDrawFrame, -1, 2, {}, 0},
        {"no frames", kMeshDrawFrame, 1, 0, {0, 1, 2, 3, 4, 5}, 1},
        {"subset 1", kMeshDrawOneSubset, 1, 1, {1}, 0},
        {"subset 7", kMeshDrawOneSubset, 7, 1, {}, 0},
        {"subset -1", kMeshDrawOneSubset, -1, 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Begin();
        warnings.clear();
        auto mesh = SixQuads();
        // frameCount is written straight into the mesh, so the same six subsets can be split into
        // 1 or 2 frames, or into none.
        mesh->frameCount = c.frames;
        EXPECT_EQ(mesh->Draw(c.flags, c.a, 0, nullptr), kViewInside);
        for (int k = 0; k < 6; ++k) {
            const bool drawn = std::find(c.drawn.begin(), c.drawn.end(), k) != c.drawn.end();
            EXPECT_EQ(At(-2.4f + 0.9f * static_cast<float>(k), 0, -5), drawn ? SixColour(k) : kBlack) << k;
        }
        // ASSERT stops the case when the count differs, so warnings[0] is read only when exactly
        // one warning came.
        ASSERT_EQ(warnings.size(), c.warnings);
        if (c.warnings) { EXPECT_EQ(warnings[0], "The mesh has no animation frames.\n "); }
    }
}

// --- The state a draw leaves ---------------------------------------------------------------

TEST_F(MeshDrawTest, LightingComesBackAsItWas) {
    // "before" is the lighting state set just ahead of the draw and "after" the state expected
    // once it returns. A plain draw leaves lighting on even when it was off. The no-lighting flag
    // and vertex colours give back whatever was there before.
    struct Case {
        const char* what;
        int32_t flags;
        bool colours, before, after;
    } cases[] = {
        {"plain, off before", 0, false, false, true},
        {"no lighting, on before", kMeshDrawNoLighting, false, true, true},
        {"no lighting, off before", kMeshDrawNoLighting, false, false, false},
        {"bump combine, on before", kMeshDrawBumpCombine, false, true, true},
        {"vertex colours, on before", 0, true, true, true},
        {"vertex colours, off before", 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Begin();
        auto mesh = TwoQuads();
        if (c.colours) {
            // Three floats per vertex, with only the blue channel set to 1, so a quad drawn with
            // its colours reads pure blue rather than its material colour.
            mesh->colours.assign(static_cast<size_t>(mesh->vertexCount) * 3, 0.0f);
            for (int32_t v = 0; v < mesh->vertexCount; ++v) mesh->colours[static_cast<size_t>(v) * 3 + 2] = 1.0f;
            mesh->colourCount = mesh->vertexCount;
            // With no textured triangles the subsets take the untextured path, where the vertex
            // colours apply.
            for (VRMeshSubset& s : mesh->subsets) s.textureTriangleCount = 0;  // untextured
        }
        c.before ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
        mesh->Draw(c.flags, 0, 0, nullptr);
        EXPECT_EQ(Enabled(GL_LIGHTING), c.after);
        // Whatever the flags, every case must end with texturing off and the environment mode back
        // at GL_MODULATE.
        EXPECT_FALSE(Enabled(GL_TEXTURE_2D));
        GLint mode = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        EXPECT_EQ(mode, GL_MODULATE);
        if (c.colours) { EXPECT_EQ(At(-1.25f, 0, -5), kBlue); }
    }
}

// The back faces are put in point mode first, so a draw that reset only the front faces would
// leave GL_POINT in modes[1].
TEST_F(MeshDrawTest, WireframeEndsFilledOnBothFaces) {
    auto mesh = TwoQuads();
    glPolygonMode(GL_BACK, GL_POINT);
    mesh->Draw(kMeshDrawWireframe, 0, 0, nullptr);
    GLint modes[2];
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(modes[1], GL_FILL);
    // Only the outlines were drawn.
    EXPECT_EQ(At(-1.25f, 0.1f, -5), kBlack);
}

// Each case sets a different front and back mode and culling state. The box draw must return 0 and
// hand all three back unchanged.
TEST_F(MeshDrawTest, DrawBoundingBoxPutsBackBothPolygonModesAndCulling) {
    struct Case {
        GLenum front, back;
        bool culling;
    } cases[] = {
        {GL_FILL, GL_FILL, true}, {GL_FILL, GL_POINT, false}, {GL_LINE, GL_FILL, true}, {GL_LINE, GL_LINE, false}};
    auto mesh = TwoQuads();
    for (const Case& c : cases) {
        glPolygonMode(GL_FRONT, c.front);
        glPolygonMode(GL_BACK, c.back);
        c.culling ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        EXPECT_EQ(mesh->DrawBoundingBox(0), 0);
        GLint modes[2];
        glGetIntegerv(GL_POLYGON_MODE, modes);
        EXPECT_EQ(modes[0], static_cast<GLint>(c.front));
        EXPECT_EQ(modes[1], static_cast<GLint>(c.back));
        EXPECT_EQ(Enabled(GL_CULL_FACE), c.culling);
    }
    // The last case leaves both faces in line mode, so fill is restored for the fixture's later
    // frames.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// The box outline is found by projecting the left-edge midpoint (-1, 0, -5) to the window. The 3
// by 3 pixels around it are searched, since rounding may put the line one pixel off. The centre
// must stay black, and no subset list may be recorded.
TEST_F(MeshDrawTest, BoxOnlyDrawsTheBoxOutlineInSubsetZerosMaterial) {
    auto mesh = MakeQuads({{-1, -1, 1, 1, -5, {1, 0, 0}}});
    EXPECT_EQ(mesh->Draw(kMeshDrawBoxOnly, 0, 0, nullptr), 0);
    EXPECT_EQ(At(0, 0, -5), kBlack);
    bool edge = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            double mv[16], pr[16], wx, wy, wz;
            GLint vp[4];
            glGetDoublev(GL_MODELVIEW_MATRIX, mv);
            glGetDoublev(GL_PROJECTION_MATRIX, pr);
            glGetIntegerv(GL_VIEWPORT, vp);
            gluProject(-1, 0, -5, mv, pr, vp, &wx, &wy, &wz);
            if (ReadPixel(static_cast<int>(wx) + dx, static_cast<int>(wy) + dy) == kRed) edge = true;
        }
    EXPECT_TRUE(edge);
    EXPECT_EQ(mesh->SubsetGetDList(0, 0), 0);
}

// --- Translucency ----------------------------------------------------------------------------

// Red near (z = -4, subset 0) and green far (z = -5, subset 1), overlapping
// at the centre, the whole mesh at alpha 0.2.
TEST_F(MeshDrawTest, TranslucentSubsetsBlendInIndexOrderOrFarthestFirst) {
    // Subset 0 is the near red quad, so in index order it is drawn first and writes depth. Alpha
    // 0.2 applies to both through ModulateMaterials.
    auto nearFirst = [] {
        auto mesh = MakeQuads({{-1, -1, 1, 1, -4, {1, 0, 0}}, {-1.5f, -1.5f, 1.5f, 1.5f, -5, {0, 1, 0}}});
        mesh->ModulateMaterials(1, 1, 1, 0.2f);
        return mesh;
    };
    auto mesh = nearFirst();
    EXPECT_EQ(mesh->Draw(0, 0, 0, nullptr), kViewInside);
    // Unsorted, only red passes the depth test at the centre: 0.2 * 255 = 51.
    ExpectNear(At(0, 0, -5), 51, 0, 0);  // the far layer lies behind the depth of the near one
    ExpectNear(At(1.25f, 0, -5), 0, 51, 0);
    EXPECT_FALSE(Enabled(GL_BLEND));

    Begin();
    mesh = nearFirst();
    EXPECT_EQ(mesh->Draw(kMeshDrawSorted, 0, 0, nullptr), kViewInside);
    // Sorted, green goes first at 51; red then blends over it with 0.2 * 255 = 51 red and 51 * 0.8
    // ≈ 41 green.
    ExpectNear(At(0, 0, -5), 51, 41, 0);

    // The checks use 2 for a mesh with translucent subsets and 1 for an opaque one.
    EXPECT_EQ(mesh->CheckTransparency(0), 2);
    EXPECT_EQ(TwoQuads()->CheckTransparency(0), 1);
}

// The first full draw runs only so that the translucent subset is marked. After that,
// kMeshDrawOneSubset must draw just the chosen subset, whether it is opaque or translucent.
TEST_F(MeshDrawTest, OnlyTheChosenSubsetIsDrawnEvenWhenTranslucent) {
    auto mesh = TwoQuads();
    mesh->Material(1)->transparency = 0.5f;
    mesh->Draw(0, 0, 0, nullptr);  // marks subset 1
    Begin();
    mesh->Draw(kMeshDrawOneSubset, 0, 0, nullptr);
    EXPECT_EQ(At(-1.25f, 0, -5), kRed);
    EXPECT_EQ(At(1.25f, 0, -5), kBlack);
    Begin();
    mesh->Draw(kMeshDrawOneSubset, 1, 0, nullptr);
    EXPECT_EQ(At(-1.25f, 0, -5), kBlack);
    // Subset 1 is blended at half transparency, so only "not black" is checked rather than an
    // exact colour.
    EXPECT_NE(At(1.25f, 0, -5), kBlack);
}

// --- Display lists ----------------------------------------------------------------------------

TEST_F(MeshDrawTest, SubsetListsAreRecordedReplayedAndDroppedByTransforms) {
    // Before any draw, both the query and the call answer 0, meaning no list.
    auto mesh = TwoQuads();
    EXPECT_EQ(mesh->SubsetGetDList(0, 0), 0);
    EXPECT_EQ(mesh->SubsetCallDList(0), 0);
    mesh->Draw(0, 0, 0, nullptr);
    const int32_t list = mesh->SubsetGetDList(0, 0);
    ASSERT_GT(list, 0);
    EXPECT_TRUE(glIsList(static_cast<GLuint>(list)));
    // Only the first layer is recorded for a subset with no second texture.
    EXPECT_EQ(mesh->SubsetGetDList(kMeshDrawSecondLayer, 0), 0);

    Begin();
    mesh->Draw(0, 0, 0, nullptr);
    // A second frame replays the same list name rather than recording a new one.
    EXPECT_EQ(mesh->SubsetGetDList(0, 0), list);
    EXPECT_EQ(At(-1.25f, 0, -5), kRed);
    EXPECT_EQ(mesh->SubsetCallDList(0), list);

    // Moving the geometry drops the subset list and deletes the GL list. The next draw records a
    // new one. The red quad now spans x -1.5 to 0, so x = -0.25 lies on it.
    mesh->Translate(0.5f, 0, 0);
    EXPECT_EQ(mesh->SubsetGetDList(0, 0), 0);
    EXPECT_FALSE(glIsList(static_cast<GLuint>(list)));
    Begin();
    mesh->Draw(0, 0, 0, nullptr);
    EXPECT_GT(mesh->SubsetGetDList(0, 0), 0);
    EXPECT_EQ(At(-0.25f, 0, -5), kRed);

    // The mesh has subsets 0 and 1 only, so -1 and 2 are both out of range and answer -1.
    for (int32_t bad : {-1, 2}) {
        EXPECT_EQ(mesh->SubsetGetDList(0, bad), -1);
        EXPECT_EQ(mesh->SubsetCallDList(bad), -1);
    }
    // Immediate geometry records nothing.
    auto immediate = TwoQuads();
    immediate->Draw(kMeshDrawImmediate, 0, 0, nullptr);
    EXPECT_EQ(immediate->SubsetGetDList(0, 0), 0);

    // The mesh takes its lists, and its materials' lists, with it.
    const GLuint subsetList = static_cast<GLuint>(mesh->SubsetGetDList(0, 0));
    const GLuint materialList = mesh->Material(0)->displayList;
    ASSERT_TRUE(glIsList(subsetList) && glIsList(materialList));
    // Destroying the mesh deletes its subset lists and its materials' lists along with it.
    mesh.reset();
    EXPECT_FALSE(glIsList(subsetList));
    EXPECT_FALSE(glIsList(materialList));
}

// Two frames are drawn: the first records the lists and the second replays them. The tint must
// show in both, so it cannot have been baked into the shared material's list.
TEST_F(MeshDrawTest, MaterialListsHoldNoSubsetsTint) {
    // Both subsets share material 0 (white); subset 1 is tinted green.
    auto mesh = MakeQuads({{-2, -1, -0.5f, 1, -5, {1, 1, 1}}, {0.5f, -1, 2, 1, -5, {1, 1, 1}}});
    mesh->subsets[1].materialIndex = 0;
    const float green[4] = {0, 1, 0, 1};
    std::copy(green, green + 4, mesh->subsets[1].modulation);
    for (int frame = 0; frame < 2; ++frame) {
        Begin();
        mesh->Draw(0, 0, 0, nullptr);
        EXPECT_EQ(At(-1.25f, 0, -5), kWhite);
        EXPECT_EQ(At(1.25f, 0, -5), kGreen);
    }
    const VRMaterial& shared = *mesh->Material(0);
    EXPECT_EQ(shared.displayListState, kMaterialListValid);
    EXPECT_TRUE(glIsList(shared.displayList));

    // A changed material is seen once its list is invalidated.
    mesh->Material(0)->emission[1] = 0;
    mesh->InvalidateMaterials(nullptr);
    EXPECT_EQ(shared.displayListState, kMaterialListStale);
    Begin();
    mesh->Draw(0, 0, 0, nullptr);
    EXPECT_EQ(At(-1.25f, 0, -5), (RgbPixel{255, 0, 255}));
    EXPECT_EQ(shared.displayListState, kMaterialListValid);
}

// Subsets of an untextured, opaque material with both lists recorded draw
// straight from the lists; any other subset takes the full path. Each case
// changes subset 0 once both lists are recorded (subset 1 stays as it was)
// and draws again from the lists, which must show and leave what the full
// path with materials applied directly shows and leaves.
TEST_F(MeshDrawTest, SubsetsDrawnFromTheirListsShowWhatTheFullPathShows) {
    // Each case changes subset 0 in one way that should send it off the list-only path, or that
    // the lists must still render correctly.
    struct Case {
        const char* what;
        void (*change)(VRNewMesh& mesh);
    };
    // Static so that the captureless lambda below can store its address in the subset, and so the
    // address stays valid after the case returns.
    static VRMaterial blue;
    blue.emission[2] = 1;
    const Case cases[] = {
        {"unchanged", [](VRNewMesh&) {}},
        {"wound clockwise", [](VRNewMesh& m) { m.subsets[0].frontFace = kSubsetFrontCW; }},
        {"tinted", [](VRNewMesh& m) { std::fill(m.subsets[0].modulation, m.subsets[0].modulation + 3, 0.5f); }},
        {"mesh tinted", [](VRNewMesh& m) { std::fill(m.modulation, m.modulation + 3, 0.5f); }},
        {"translucent", [](VRNewMesh& m) { m.Material(0)->transparency = 0.5f; }},
        {"textured", [](VRNewMesh& m) { m.Material(0)->texture[0] = VRTextureRef(SolidTexture("plain", 4, 0, 0, 255)); }},
        {"forced material",
         [](VRNewMesh& m) {
             m.subsets[0].forced = 1;
             m.subsets[0].forcedMaterial = &blue;
         }},
        {"hidden", [](VRNewMesh& m) { m.subsets[0].visible = 0; }},
    };
    struct Seen {
        RgbPixel left, right;
        bool texturing, lighting, culling, blending;
        GLint frontFace;
        int32_t primitives;
    };
    // Texturing is switched on just before every draw, so each path has to turn it off itself.
    // Front face is read after the draw, so a clockwise subset must restore GL_CCW.
    auto draw = [&](VRNewMesh& mesh, int32_t flags) {
        Begin();
        glEnable(GL_TEXTURE_2D);
        mesh.Draw(flags, 0, 0, nullptr);
        Seen seen{At(-1.25f, 0, -5), At(1.25f, 0, -5), Enabled(GL_TEXTURE_2D), Enabled(GL_LIGHTING),
                  Enabled(GL_CULL_FACE), Enabled(GL_BLEND), 0, scene->primitiveCount};
        glGetIntegerv(GL_FRONT_FACE, &seen.frontFace);
        return seen;
    };
    // Two frames record the lists; the change; the last frame, drawn with
    // the flags given. The triangles send no texture coordinates, and half
    // the diffuse alpha shows once the material is drawn translucent.
    auto run = [&](const Case& c, int32_t flags) {
        // A fresh mesh for each run keeps the list-path run and the direct-material run
        // independent of each other.
        auto mesh = MakeQuads({{-2, -1, -0.5f, 1, -5, {1, 0, 0}}, {0.5f, -1, 2, 1, -5, {0, 1, 0}}});
        for (VRMeshSubset& s : mesh->subsets) s.textureTriangleCount = s.textureQuadCount = 0;
        mesh->Material(0)->diffuse[3] = 0.5f;
        for (int frame = 0; frame < 2; ++frame) draw(*mesh, 0);
        EXPECT_EQ(mesh->Material(0)->displayListState, kMaterialListValid);
        c.change(*mesh);
        return draw(*mesh, flags);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // a uses the recorded lists where it can; b forces kMeshDrawDirectMaterials. Every
        // recorded state and the primitive count must match between the two.
        const Seen a = run(c, 0), b = run(c, kMeshDrawDirectMaterials);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
        EXPECT_EQ(a.texturing, b.texturing);
        EXPECT_EQ(a.lighting, b.lighting);
        EXPECT_EQ(a.culling, b.culling);
        EXPECT_EQ(a.blending, b.blending);
        EXPECT_EQ(a.frontFace, GL_CCW);
        EXPECT_EQ(b.frontFace, GL_CCW);
        EXPECT_EQ(a.primitives, b.primitives);
    }
}

// The list is compiled while the whole mesh is behind the camera. Replaying it with the
// translation removed must still show both quads, so culling during recording may not drop
// geometry.
TEST_F(MeshDrawTest, MeshListIsWholeEvenWhenRecordedOutOfView) {
    auto mesh = TwoQuads();
    glPushMatrix();
    glTranslatef(0, 0, 20);  // the mesh behind the camera
    EXPECT_EQ(mesh->Draw(0, 0, 0, nullptr), kViewOutside);
    mesh->CompileDisplayList(0, 0, 0);
    glPopMatrix();
    // An error here would mean a list was left open across the push and pop.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));  // no list was opened inside it
    const uint32_t list = mesh->displayList;
    ASSERT_NE(list, 0u);
    // Compiling the mesh list does not leave a per-subset list behind.
    EXPECT_EQ(mesh->SubsetGetDList(0, 0), 0);

    EXPECT_EQ(mesh->Draw(0, 0, 0, nullptr), 0);
    EXPECT_EQ(At(-1.25f, 0, -5), kRed);
    EXPECT_EQ(At(1.25f, 0, -5), kGreen);

    // Compiling again must either keep the same name or delete the old list; a live list under the
    // old name that is no longer the mesh's list fails.
    mesh->CompileDisplayList(0, 0, 0);
    EXPECT_FALSE(glIsList(list) && list != mesh->displayList);
}

// --- Textures ---------------------------------------------------------------------------------

// A material whose base texture has a half-size copy (level 1) and no
// smaller ones: a quad too small for level 1 still shows level 1.
TEST_F(MeshDrawTest, TextureLevelFollowsTheProjectedSizeAndFallsBackToTheSmallestCopy) {
    // The 64-pixel red texture is level 0 and the 32-pixel green one is level 1, so the colour
    // seen tells which level was chosen.
    VRTexture* big = SolidTexture("big", 64, 255, 0, 0);
    VRTexture* half = SolidTexture("half", 32, 0, 255, 0);
    ASSERT_TRUE(big && half);
    struct Case {
        float side;
        RgbPixel seen;
    } cases[] = {{3.0f, kRed}, {0.9f, kGreen}, {0.3f, kGreen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        Begin();
        auto mesh = MakeQuads({{-c.side / 2, -c.side / 2, c.side / 2, c.side / 2, -5, {1, 1, 1}}});
        mesh->Material(0)->texture[0] = VRTextureRef(big);
        mesh->Material(0)->texture[1] = VRTextureRef(half);
        mesh->Draw(0, 0, 0, nullptr);
        EXPECT_EQ(At(0, 0, -5), c.seen);
        // This is the quad's side in pixels with the 60-degree view (tan 30° = 0.57735) at
        // distance 5. A 3-unit side gives about 3 * 34.6 ≈ 104 pixels, so pixelSize should be near
        // 2 * 104² ≈ 21600, within 10% plus 4.
        const float pixels = c.side * 200.0f / (2.0f * 5.0f * 0.57735f);
        EXPECT_NEAR(mesh->subsets[0].pixelSize, 2 * pixels * pixels, 2 * pixels * pixels * 0.1 + 4);
        EXPECT_FALSE(Enabled(GL_TEXTURE_2D));
    }
    // The size is measured with the matrices of each draw: the same mesh
    // moved away takes the smaller copy.
    auto mesh = MakeQuads({{-1.5f, -1.5f, 1.5f, 1.5f, -5, {1, 1, 1}}});
    mesh->Material(0)->texture[0] = VRTextureRef(big);
    mesh->Material(0)->texture[1] = VRTextureRef(half);
    // At 0 the quad is 5 units away, about 104 pixels, and shows red. Pushed 45 further, to 50
    // units, it is about 10 pixels and shows green. Returning to 0 brings red back, so the level
    // is chosen again on every draw.
    for (float away : {0.0f, -45.0f, 0.0f}) {
        SCOPED_TRACE(away);
        Begin();
        glPushMatrix();
        glTranslatef(0, 0, away);
        mesh->Draw(0, 0, 0, nullptr);
        EXPECT_EQ(At(0, 0, -5), away == 0.0f ? kRed : kGreen);
        glPopMatrix();
    }
}

TEST_F(MeshDrawTest, WrapModesAreSetOnEachTexture) {
    VRTexture* a = SolidTexture("a", 4, 255, 0, 0);
    VRTexture* b = SolidTexture("b", 4, 0, 255, 0);
    ASSERT_TRUE(a && b);
    auto mesh = TwoQuads();
    mesh->Material(0)->texture[0] = VRTextureRef(a);
    mesh->Material(1)->texture[0] = VRTextureRef(b);
    // kWrapClampS must give clamp in S and repeat in T on every textured subset, not only the
    // first.
    mesh->subsets[0].wrapMode = mesh->subsets[1].wrapMode = kWrapClampS;
    mesh->Draw(0, 0, 0, nullptr);
    EXPECT_EQ(At(-1.25f, 0, -5), kRed);
    EXPECT_EQ(At(1.25f, 0, -5), kGreen);
    for (VRTexture* t : {a, b}) {
        glBindTexture(GL_TEXTURE_2D, t->glName);
        GLint s = 0, w = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &w);
        EXPECT_EQ(s, GL_CLAMP) << t->name;
        EXPECT_EQ(w, GL_REPEAT) << t->name;
    }
    // The test bound textures itself, so the GL binding is cleared and ClearBoundTexture(0) is
    // called on the manager for unit 0 as well.
    glBindTexture(GL_TEXTURE_2D, 0);
    SharedTextureManager()->ClearBoundTexture(0);
}

TEST_F(MeshDrawTest, SphereMappedSecondLayerLeavesTextureGenerationOff) {
    // The second layer needs a second texture unit; without multitexture there is nothing to
    // check.
    if (!(GLExtensionFlags & kGLExtMultitexture)) GTEST_SKIP() << "no multitexture";
    VRTexture* base = SolidTexture("base", 4, 255, 255, 255);
    VRTexture* shine = SolidTexture("shine", 4, 0, 0, 255);
    auto mesh = MakeQuads({{-1, -1, 1, 1, -5, {1, 1, 1}}});
    mesh->Material(0)->texture[0] = VRTextureRef(base);
    mesh->Material(0)->secondTexture[0] = VRTextureRef(shine);
    mesh->Material(0)->secondChannel = kMaterialSphereMapChannel;
    mesh->Draw(0, 0, 0, nullptr);
    // White base times the blue reflection gives pure blue.
    EXPECT_EQ(At(0, 0, -5), kBlue);  // white base times the blue reflection
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
        GLEntryPoints.glActiveTextureARB(unit);
        EXPECT_FALSE(Enabled(GL_TEXTURE_GEN_S));
        EXPECT_FALSE(Enabled(GL_TEXTURE_GEN_T));
        EXPECT_FALSE(Enabled(GL_TEXTURE_2D));
    }
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
}

// --- Unusual meshes ----------------------------------------------------------------------------

TEST_F(MeshDrawTest, BrokenIndexesAndMissingPartsDrawWithoutFault) {
    // Made by hand, as a reader would: no normals, no boxes.
    VRNewMesh bare;
    // Built by hand with no normals and no subset boxes. Only the mesh box is set, to the quad's
    // extent at z = -5, so view culling has a box to use.
    bare.positions = {-1, -1, -5, 1, -1, -5, 1, 1, -5, -1, 1, -5};
    bare.vertexCount = 4;
    bare.triangles = {0, 1, 2, 0, 2, 3};
    bare.triangleCount = 2;
    bare.subsets.resize(1);
    bare.subsets[0].triangleCount = 2;
    bare.materials = std::make_shared<VRMaterialArray>(1);
    (*bare.materials)[0].emission[0] = 1;
    bare.box.max[0] = bare.box.max[1] = 1;
    bare.box.max[2] = -5;
    bare.box.min[0] = bare.box.min[1] = -1;
    bare.box.min[2] = -5;
    EXPECT_EQ(bare.Draw(0, 0, 0, nullptr), kViewInside);
    EXPECT_EQ(At(0.5f, 0.5f, -5), kRed);
    Begin();
    // These flags rely on per-subset data the bare mesh lacks, and the quad still draws.
    bare.Draw(kMeshDrawSizeCulling | kMeshDrawSubsetCulling | kMeshDrawSorted, 0, 0, nullptr);
    EXPECT_EQ(At(0.5f, 0.5f, -5), kRed);  // no subset box: nothing to cull by

    // Counts beyond the arrays, indexes naming nothing, a missing material.
    auto mesh = TwoQuads();
    // The counts, first index, material index and indexes all point past or outside the arrays.
    // The only result checked is the opaque answer of 1, together with TearDown's GL error check.
    mesh->subsets[0].triangleCount = 1000;
    mesh->subsets[0].textureTriangleCount = 1000;
    mesh->subsets[1].firstIndex = 999;
    mesh->subsets[1].materialIndex = 99;
    mesh->triangles[3] = 77;
    mesh->textureIndexes[0] = -4;
    mesh->separateNormalIndexes = 1;
    mesh->Draw(0, 0, 0, nullptr);
    mesh->Draw(kMeshDrawSorted | kMeshDrawSizeCulling | kMeshDrawDoubleSided, 0, 0, nullptr);
    EXPECT_EQ(mesh->CheckTransparency(0), 1);
}

// Index 0 names a null entry, index 1 an empty pass list, and index 5 no entry at all. Each falls
// back to plain drawing in the material's blue.
TEST_F(MeshDrawTest, ShaderIndexWithoutPassesDrawsUnshaded) {
    auto mesh = MakeQuads({{-1, -1, 1, 1, -5, {0, 0, 1}}});
    mesh->shaderFlag = 1;
    mesh->shaders.push_back(nullptr);
    mesh->shaders.push_back(std::make_unique<ShaderPassList>());
    for (int32_t index : {0, 1, 5}) {
        SCOPED_TRACE(index);
        Begin();
        mesh->subsets[0].shaderIndex = index;
        mesh->Draw(0, 0, 0, nullptr);
        EXPECT_EQ(At(0, 0, -5), kBlue);
    }
}

// The subset at x 40 to 42 is outside the view, so subset culling halves the count from 4 to 2
// while the mesh as a whole still reports kViewCrossing.
TEST_F(MeshDrawTest, PerSubsetCullingAndCounting) {
    // One quad in view, one far to the side: the mesh box crosses the view.
    auto mesh = MakeQuads({{-1, -1, 1, 1, -5, {1, 0, 0}}, {40, -1, 42, 1, -5, {0, 1, 0}}});
    EXPECT_EQ(mesh->Draw(0, 0, 0, nullptr), kViewCrossing);
    EXPECT_EQ(scene->primitiveCount, 4);
    Begin();
    EXPECT_EQ(mesh->Draw(kMeshDrawSubsetCulling, 0, 0, nullptr), kViewCrossing);
    EXPECT_EQ(scene->primitiveCount, 2);
    EXPECT_EQ(At(0, 0, -5), kRed);
    // Size culling: a 2-unit quad 5 units away stays, at 5,000 it goes.
    Begin();
    mesh->sizeCullingFactor = 1;
    EXPECT_EQ(mesh->Draw(kMeshDrawSizeCulling, 0, 0, nullptr), kViewCrossing);
    EXPECT_EQ(scene->primitiveCount, 4);
    Begin();
    mesh->sizeCullingFactor = 1000;
    mesh->Draw(kMeshDrawSizeCulling, 0, 0, nullptr);
    EXPECT_EQ(scene->primitiveCount, 0);
}

// --- The mesh as a scene node's new mesh ----------------------------------------------------------

TEST_F(MeshDrawTest, NodeDrawsItsMeshWithForcedMaterialAndModulation) {
    // The quad sits at z = 0 in mesh space; the node's position puts it 5 units in front of the
    // camera.
    auto mesh = MakeQuads({{-1, -1, 1, 1, 0, {1, 0, 0}}});
    VRObj node(static_cast<VRObjNewMesh*>(mesh.get()));
    node.SetPosition(0, 0, -5);
    EXPECT_EQ(node.Draw(0, 0, 0), kViewInside);
    EXPECT_EQ(At(0, 0, -5), kRed);

    VRMaterial blue;
    blue.emission[2] = 1;
    // The forced blue material replaces red. Clearing it and then modulating red by 0 gives black,
    // and the shared material's list goes stale.
    node.ForceMaterial(&blue, 1);
    Begin();
    node.Draw(0, 0, 0);
    EXPECT_EQ(At(0, 0, -5), kBlue);
    node.ForceMaterial(nullptr, 1);
    node.ModulateMaterials(0, 1, 1, 1);
    EXPECT_EQ(mesh->Material(0)->displayListState, kMaterialListStale);
    Begin();
    node.Draw(0, 0, 0);
    EXPECT_EQ(At(0, 0, -5), kBlack);  // red times no red

    float max[3], min[3];
    node.newMesh->GetBoundingBox(max, min);
    EXPECT_FLOAT_EQ(max[0], 1);
    EXPECT_FLOAT_EQ(min[1], -1);
    float hit[3], normal[3], nearest = 1e30f;
    int32_t face = 0;
    const float start[3] = {0, 0, 1}, end[3] = {0, 0, -1};
    // The segment runs from z = 1 to z = -1 and crosses the quad at z = 0. The nearest distance
    // starts at 1e30, so the hit replaces it with its distance from the start, 1.
    ASSERT_TRUE(node.newMesh->IsColliding(start, end, hit, normal, &face, 0, &nearest));
    EXPECT_FLOAT_EQ(hit[2], 0);
    EXPECT_FLOAT_EQ(nearest, 1);
    node.newMesh->TexturePrefetch();
}

// Before prefetch the base texture has no GL name. Afterwards it and the second-layer texture have
// names, depth testing is as it was, and texturing is off.
TEST_F(MeshDrawTest, TexturePrefetchUploadsEveryTextureAndPutsStateBack) {
    auto mesh = TwoQuads();
    VRTexture* a = SolidTexture("pa", 4, 1, 2, 3);
    VRTexture* b = SolidTexture("pb", 4, 4, 5, 6);
    mesh->Material(0)->texture[0] = VRTextureRef(a);
    mesh->Material(1)->secondTexture[0] = VRTextureRef(b);
    ASSERT_EQ(a->glName, 0u);
    glEnable(GL_DEPTH_TEST);
    mesh->TexturePrefetch();
    EXPECT_NE(a->glName, 0u);
    EXPECT_NE(b->glName, 0u);
    EXPECT_TRUE(Enabled(GL_DEPTH_TEST));
    EXPECT_FALSE(Enabled(GL_TEXTURE_2D));
}

// --- Without GL -------------------------------------------------------------------------------------

TEST(MeshDrawRecords, CheckTransparencyTable) {
    // Two subsets use materials 0 and 1, and the diffuse alphas together with the mesh alpha
    // decide the result. 0 means all transparent, 2 means something translucent, and 1 means
    // opaque. One fully transparent subset beside an opaque one still answers 1, and flag 1
    // answers 1 whatever the materials hold.
    struct Case {
        const char* what;
        float diffuseAlpha[2];
        float meshAlpha;
        uint8_t flag;
        int32_t expected;
    } cases[] = {
        {"opaque", {1, 1}, 1, 0, 1},
        {"one translucent", {1, 0.5f}, 1, 0, 2},
        {"all transparent", {0, 0}, 1, 0, 0},
        {"one transparent", {0, 1}, 1, 0, 1},
        {"mesh alpha 0.5", {1, 1}, 0.5f, 0, 2},
        {"mesh alpha 0", {1, 1}, 0, 0, 0},
        {"flag ignores materials", {0, 0}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VRNewMesh mesh;
        mesh.subsets.resize(2);
        mesh.subsets[1].materialIndex = 1;
        mesh.materials = std::make_shared<VRMaterialArray>(2);
        for (int k = 0; k < 2; ++k) (*mesh.materials)[static_cast<size_t>(k)].diffuse[3] = c.diffuseAlpha[k];
        mesh.modulation[3] = c.meshAlpha;
        EXPECT_EQ(mesh.CheckTransparency(c.flag), c.expected);
    }
    // A mesh with no materials counts as opaque.
    EXPECT_EQ(VRNewMesh().CheckTransparency(0), 1);  // no materials
}

TEST(MeshDrawRecords, OpacityModulationAndForcedMaterial) {
    VRNewMesh mesh;
    mesh.subsets.resize(2);
    mesh.subsets[1].materialIndex = 1;
    mesh.subsets[0].alpha = 7;
    mesh.materials = std::make_shared<VRMaterialArray>(2);
    (*mesh.materials)[1].diffuse[3] = 0;
    (*mesh.materials)[0].displayListState = kMaterialListValid;

    // Opacity 1 is skipped outright, so the subset alpha of 7 is kept.
    mesh.ApplyOpacity(1.0f);  // nothing below 1: nothing changes
    EXPECT_EQ(mesh.subsets[0].alpha, 7);
    // Opacity below 1 sets both subset alphas to 0. It also gives material 1, whose diffuse alpha
    // was 0, an alpha of 1 in ambient, diffuse and specular.
    mesh.ApplyOpacity(0.5f);
    EXPECT_FLOAT_EQ(mesh.opacity, 0.5f);
    EXPECT_EQ(mesh.subsets[0].alpha, 0);
    EXPECT_EQ(mesh.subsets[1].alpha, 0);
    const VRMaterial& clear = (*mesh.materials)[1];
    EXPECT_EQ(clear.ambient[3], 1.0f);
    EXPECT_EQ(clear.diffuse[3], 1.0f);
    EXPECT_EQ(clear.specular[3], 1.0f);
    // Opacity multiplies: 0.5 applied twice gives 0.25.
    mesh.ApplyOpacity(0.5f);
    EXPECT_FLOAT_EQ(mesh.opacity, 0.25f);

    // Modulating by all ones leaves the material lists valid; any other factor, here green at 0.5,
    // marks them stale.
    mesh.ModulateMaterials(1, 1, 1, 1);  // unchanged: lists stay
    EXPECT_EQ((*mesh.materials)[0].displayListState, kMaterialListValid);
    mesh.ModulateMaterials(1, 0.5f, 1, 1);
    EXPECT_EQ((*mesh.materials)[0].displayListState, kMaterialListStale);

    VRMaterial forced;
    // Passing a material sets the flag to 1 and stores the pointer; passing nullptr sets the flag
    // back to 0.
    mesh.ForceMaterial(&forced);
    EXPECT_EQ(mesh.forcedMaterialFlag, 1);
    EXPECT_EQ(mesh.forcedMaterial, &forced);
    mesh.ForceMaterial(nullptr);
    EXPECT_EQ(mesh.forcedMaterialFlag, 0);

    // WantsWorldMatrix follows worldMatrixRequest, and SetBoxHit sets collisionMark to 1.
    EXPECT_FALSE(mesh.WantsWorldMatrix());
    mesh.worldMatrixRequest = 1;
    EXPECT_TRUE(mesh.WantsWorldMatrix());
    mesh.SetBoxHit();
    EXPECT_EQ(mesh.collisionMark, 1);
}

}  // namespace QEM_UNITY_ID
}  // namespace
