// The impostor atlas installed through its global pointer and captured by
// the scene's frame begins, in the test window (camera at the origin
// looking down -z, light 0 off, no ambient light, so the cube shows its
// red emission): what a capture records, which nodes it skips, the tile
// copy read back from the atlas texture, and the ring and tile cursor.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "meshes/VRImpostorAtlas.h"
#include "meshes/VRMesh.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/VRObj.h"
#include "scene/VRScene.h"
#include "support/GlSceneFixture.h"
#include "support/RtgCube.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

GLint ModelViewDepth() {
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    return depth;
}

class VRImpostorAtlasTest : public GlSceneFixture {
protected:
    void SetUp() override {
        GlSceneFixture::SetUp();
        if (IsSkipped()) return;
        SetBaseDirectory(folder.Path().c_str());
        scene->Disable(0);
        scene->SetAmbientLight(0, 0, 0);
        std::ofstream(folder.Make("cube.rtg")) << RtgCube("1 0 0");
        mesh = std::make_unique<VRMesh>("cube.rtg", 0);
        ImpostorTileCursor() = VRImpostorTileCursor();
        atlas = std::make_unique<VRImpostorAtlas>();
        g_impostorAtlas = atlas.get();
        SceneHooks().captureImpostor = CaptureImpostor;
    }
    void TearDown() override {
        if (!IsSkipped()) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            SceneHooks().captureImpostor = nullptr;
            atlas.reset();
            ImpostorTileCursor() = VRImpostorTileCursor();
            SetBaseDirectory("");
        }
        GlSceneFixture::TearDown();
    }

    // A node of the cube straight ahead, as far as makes the mesh radius
    // cover `pixels` pixels of the window; with `onEdge` its centre lies on
    // the left edge of the view.
    std::unique_ptr<VRObj> NodeOfRadius(float pixels, bool onEdge = false) {
        auto node = std::make_unique<VRObj>(mesh.get());
        const double halfView = std::tan(scene->cameras[0].fovy * 3.14159265358979 / 360.0);
        const double distance = mesh->radius * kHeight / (2.0 * pixels * halfView);
        const double x = onEdge ? -distance * halfView * kWidth / kHeight : 0.0;
        node->SetPosition(static_cast<float>(x), 0, static_cast<float>(-distance));
        return node;
    }
    // One frame begin and end (the begin captures).
    void Frame() {
        scene->SceneBegin(nullptr, 0);
        scene->SceneEnd();
    }
    // The atlas texels, rows bottom to top, RGBA.
    std::vector<uint8_t> AtlasTexels() {
        std::vector<uint8_t> texels(static_cast<size_t>(VRImpostorAtlas::kAtlasSize) * VRImpostorAtlas::kAtlasSize * 4);
        glBindTexture(GL_TEXTURE_2D, atlas->Texture()->glName);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels;
    }
    static RgbPixel Texel(const std::vector<uint8_t>& texels, int x, int y) {
        const uint8_t* t = &texels[(static_cast<size_t>(y) * VRImpostorAtlas::kAtlasSize + x) * 4];
        return {t[0], t[1], t[2]};
    }

    ScratchFolder folder;
    std::unique_ptr<VRMesh> mesh;
    std::unique_ptr<VRImpostorAtlas> atlas;
};

}  // namespace

TEST_F(VRImpostorAtlasTest, ASmallNodeIsCapturedIntoTheFirstTile) {
    const float r = mesh->radius;
    ASSERT_NEAR(r, std::sqrt(3.0f), 1e-5f);
    auto node = NodeOfRadius(20);
    atlas->Queue(node.get(), 7);
    const GLint depth = ModelViewDepth();
    Frame();
    EXPECT_EQ(ModelViewDepth(), depth);
    EXPECT_EQ(atlas->QueueCount(), 0);
    EXPECT_EQ(atlas->WritePosition(), 1);
    EXPECT_STREQ(scene->overlayLine, "1");
    EXPECT_EQ(ImpostorTileCursor().column, 1);
    EXPECT_EQ(ImpostorTileCursor().row, 0);

    const VRImpostorEntry& e = atlas->Entry(0);
    EXPECT_EQ(e.object, node.get());
    EXPECT_EQ(e.mesh, mesh.get());
    EXPECT_EQ(e.value, -1);
    EXPECT_EQ(e.column, 0);
    EXPECT_EQ(e.row, 0);
    // 20 pixels in units of 32, the lower-left corner truncated to a pixel.
    EXPECT_NEAR(e.halfWidth, 20.0f / 32, 1.1f / 32);
    EXPECT_NEAR(e.halfHeight, 20.0f / 32, 1.1f / 32);
    const float* p = node->position;
    EXPECT_NEAR(e.distanceSquared, p[2] * p[2], 1e-3f);
    EXPECT_EQ(e.directionCode, EncodeDirection16(p));
    EXPECT_NEAR(e.direction[0], 0, 1e-6f);
    EXPECT_NEAR(e.direction[2], -1, 1e-6f);
    // The quad: -r (R + U), r (R - U), r (R + U), r (U - R), with R and U the
    // x and y axes (the node is not turned).
    const float quad[12] = {-r, -r, 0, r, -r, 0, r, r, 0, -r, r, 0};
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(e.quad[k], quad[k], 1e-5f) << k;
    // Corners in units of 64 pixels from the lower-left corner, straddling
    // the centre: (max, max, max) and (min, max, max) lie as far right and
    // left of it, as (max, max, max) and (max, min, max) above and below;
    // the far corner (min, min, min) lies inside the near one.
    EXPECT_NEAR(e.cornerX[0] + e.cornerX[1], e.halfWidth, 1e-4f);
    EXPECT_NEAR(e.cornerY[0] + e.cornerY[2], e.halfHeight, 1e-4f);
    EXPECT_GT(e.cornerX[7], e.cornerX[1]);
    EXPECT_LT(e.cornerX[7], e.cornerX[0]);
    EXPECT_GT(e.cornerY[7], e.cornerY[2]);
    for (int k = 0; k < 8; ++k) {
        EXPECT_GT(e.cornerX[k], 0.0f) << k;
        EXPECT_LT(e.cornerX[k], 1.0f) << k;
    }
    // The window position of that far corner: the window's centre less the
    // half size, plus its offset.
    EXPECT_NEAR(e.windowX, kWidth / 2 - 32 * e.halfWidth + 64 * e.cornerX[7], 1.01);
    EXPECT_NEAR(e.windowY, kHeight / 2 - 32 * e.halfHeight + 64 * e.cornerY[7], 1.01);

    // The tile holds the red cube about its centre (20, 20) on the cleared
    // frame; the tile beside it is untouched.
    const std::vector<uint8_t> texels = AtlasTexels();
    EXPECT_EQ(Texel(texels, 20, 20), (RgbPixel{255, 0, 0}));
    EXPECT_EQ(Texel(texels, 2, 2), (RgbPixel{0, 0, 0}));
    EXPECT_EQ(Texel(texels, 64 + 20, 20), (RgbPixel{0, 0, 0}));
    EXPECT_EQ(texels[(20 * VRImpostorAtlas::kAtlasSize + 64 + 20) * 4 + 3], 0);
    // The frame after the capture is drawn untextured, as it was set up.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// Nodes that are drawn but not captured leave the ring, the cursor, the
// overlay and the matrix stack as they were.
TEST_F(VRImpostorAtlasTest, NodesTooLargeHiddenOrNotWhollyInViewAreSkipped) {
    const struct {
        const char* what;
        float pixels;
        bool onEdge, hidden;
        RgbPixel centre;  // of the window after the capture's draw
    } cases[] = {
        {"40 pixels", 40, false, false, {255, 0, 0}},
        {"across the left edge", 20, true, false, {0, 0, 0}},
        {"hidden", 20, false, true, {0, 0, 0}},
    };
    scene->SetOverlayText("before");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto node = NodeOfRadius(c.pixels, c.onEdge);
        node->hidden = c.hidden ? 1 : 0;
        atlas->Queue(node.get(), 0);
        const GLint depth = ModelViewDepth();
        scene->SceneBegin(nullptr, 0);
        EXPECT_EQ(ModelViewDepth(), depth);
        EXPECT_EQ(ReadPixel(kWidth / 2, kHeight / 2), c.centre);
        scene->SceneEnd();
        EXPECT_EQ(atlas->QueueCount(), 0);
        EXPECT_EQ(atlas->WritePosition(), 0);
        EXPECT_EQ(atlas->Entry(0).object, nullptr);
        EXPECT_EQ(ImpostorTileCursor().column, 0);
        EXPECT_STREQ(scene->overlayLine, "before");
    }
}

TEST_F(VRImpostorAtlasTest, SixteenCapturesFillARowAndTheRingAndCursorWrapAfter256) {
    auto node = NodeOfRadius(20);
    for (int k = 0; k < 16; ++k) atlas->Queue(node.get(), k);
    for (int k = 0; k < 16; ++k) Frame();
    EXPECT_EQ(atlas->Entry(15).column, 15);
    EXPECT_EQ(atlas->Entry(15).row, 0);
    EXPECT_EQ(ImpostorTileCursor().column, 0);
    EXPECT_EQ(ImpostorTileCursor().row, 1);

    for (int k = 16; k < 256; ++k) atlas->Queue(node.get(), k);
    for (int k = 16; k < 255; ++k) Frame();
    EXPECT_STREQ(scene->overlayLine, "255");
    Frame();
    EXPECT_EQ(atlas->Entry(16).column, 0);
    EXPECT_EQ(atlas->Entry(16).row, 1);
    EXPECT_EQ(atlas->Entry(255).column, 15);
    EXPECT_EQ(atlas->Entry(255).row, 15);
    EXPECT_EQ(atlas->WritePosition(), 0);
    EXPECT_STREQ(scene->overlayLine, "0");
    EXPECT_EQ(ImpostorTileCursor().column, 0);
    EXPECT_EQ(ImpostorTileCursor().row, 0);
    // The last tile of the atlas holds its capture.
    const std::vector<uint8_t> texels = AtlasTexels();
    EXPECT_EQ(Texel(texels, 15 * 64 + 20, 15 * 64 + 20), (RgbPixel{255, 0, 0}));
}

TEST_F(VRImpostorAtlasTest, AnEmptyQueueDoesNoGLWork) {
    // Between glBegin and glEnd every GL call but a few is an error, so any
    // call the capture made would leave one.
    glBegin(GL_POINTS);
    atlas->CaptureNext();
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Without an installed atlas the frame begins capture nothing.
    auto node = NodeOfRadius(20);
    atlas->Queue(node.get(), 0);
    g_impostorAtlas = nullptr;
    Frame();
    EXPECT_EQ(atlas->QueueCount(), 1);
    EXPECT_EQ(atlas->WritePosition(), 0);
}

// A node that ends while queued, or while its capture draws it (a callback
// of its draw lets go of it), is never reached again.
TEST_F(VRImpostorAtlasTest, NodesThatEndLeaveTheQueueAndAreNotCaptured) {
    auto gone = NodeOfRadius(20);
    auto kept = NodeOfRadius(20);
    atlas->Queue(gone.get(), 0);
    atlas->Queue(kept.get(), 1);
    atlas->Queue(gone.get(), 2);
    gone.reset();
    EXPECT_EQ(atlas->QueueCount(), 1);
    Frame();
    EXPECT_EQ(atlas->Entry(0).object, kept.get());

    VRObj* dropped = NodeOfRadius(20).release();
    dropped->LinkToPreCallback(
        [](int32_t, void* node) {
            VRObj::ReleaseAfterDraw([](void* n) { delete static_cast<VRObj*>(n); }, node);
        },
        0, dropped);
    atlas->Queue(dropped, 0);
    const GLint depth = ModelViewDepth();
    Frame();
    EXPECT_EQ(ModelViewDepth(), depth);
    EXPECT_EQ(atlas->WritePosition(), 1);
    // The entry of a node that ends is cleared.
    kept.reset();
    EXPECT_EQ(atlas->Entry(0).object, nullptr);
}

}  // namespace QEM_UNITY_ID
}  // namespace
