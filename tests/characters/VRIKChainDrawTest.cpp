// The IK debug view: the goal of the chain being solved drawn as a red
// marker (over the magenta one of the solver's aim), and the drawing state
// given back as the draw flags ask.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "SkeletonFixtures.h"
#include "characters/VRVarnCharacter.h"
#include "support/BvhFiles.h"
#include "support/GlSceneFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

class VRIKChainDraw : public GlSceneFixture {};

TEST_F(VRIKChainDraw, TheDebugViewMarksTheGoalAndRestoresTheState) {
    auto c = LoadSkeleton(LimbSkeletonFixture());
    ASSERT_TRUE(c->loaded);
    c->drawOptions = 0;
    // The left wrist, (4, 2, 1.73) from the root, lands at (1, 0, -8.27).
    c->SetPosition(-3, -2, -10);
    c->SelectIKChain(0);
    c->ikDebug = 1;
    struct Case {
        int32_t flags;
        GLboolean lit, textured;
    };
    for (const Case& t : {Case{0, GL_TRUE, GL_TRUE}, Case{0x10 | 0x1000, GL_FALSE, GL_FALSE}}) {
        SCOPED_TRACE(t.flags);
        glViewport(0, 0, 200, 200);
        ClearWindow(0, 0, 0);
        scene->Disable(0);
        scene->SceneBegin(nullptr, 0);
        ASSERT_EQ(c->UpdateAndDraw(-1, t.flags), 0);
        int marked = 0;
        for (const RgbPixel& p : ReadPixels(112, 92, 24, 16)) marked += p.r == 255 && p.g < 60;
        EXPECT_GT(marked, 0);
        GLint mode[2];
        glGetIntegerv(GL_POLYGON_MODE, mode);
        EXPECT_EQ(mode[0], GL_FILL);
        EXPECT_EQ(glIsEnabled(GL_LIGHTING), t.lit);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), t.textured);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
