// The skeleton's four limb IK chains: selecting one, solving one and putting
// the solution into its bones, the chain UpdateAndDraw solves each frame,
// and the debug drawing of the goals.
#include <GL/gl.h>

#include <memory>

#include "characters/AvatarMath.h"
#include "characters/VRIKChain.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "scene/EngineServices.h"
#include "scene/MatrixStack.h"
#include "scene/ModelViewScope.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// Draw flags that keep lighting and texturing off after the IK step.
constexpr int32_t kDrawUnlit = 0x10;
constexpr int32_t kDrawUntextured = 0x1000;

}  // namespace

void VRVarnCharacter::CreateIKChains() {
    for (int32_t k = 0; k < kIKChainCount; ++k) ikChains[size_t(k)] = std::make_shared<VRIKChain>(k, this);
}

void VRVarnCharacter::ResetIKChains() {
    for (auto& chain : ikChains) {
        if (!chain) continue;
        chain->initialised = 0;
        chain->enabled = 1;
    }
}

void VRVarnCharacter::SelectIKChain(int32_t index) {
    if (index < -1 || index >= kIKChainCount) {
        ReportWarning(kNoIKChainWarning, nullptr);
        return;
    }
    currentIKChain = index;
}

void VRVarnCharacter::ApplyIKChain(int32_t index) {
    if (index < 0 || index >= kIKChainCount || !ikChains[size_t(index)]) {
        ReportWarning(kNoIKChainWarning, nullptr);
        return;
    }
    VRIKChain& chain = *ikChains[size_t(index)];
    if (!chain.enabled) return;
    if (!chain.initialised) chain.SetUp();
    if (!chain.initialised) return;
    // The base moved in the last frame: the goal is seen from where it is.
    const VRBone* base = GetBone(chain.baseBone);
    if (base && base->skinMatrixChanged) chain.UpdateInverseBase();
    if (!chain.ComputeLocalGoal()) return;
    if (ikDebug) DrawIKGoals(chain, index);
    float angles[4];
    if (!chain.Solve(angles)) return;

    if (VRVarnNewMeshSkin* skin = Skin()) skin->InvalidateGroups();
    MatrixStack upper;
    upper.Rotate(float(angles[0] * kDegreesPerRadian), 0, 1, 0);
    upper.Rotate(float(angles[1] * kDegreesPerRadian), 1, 0, 0);
    upper.Rotate(float(angles[2] * kDegreesPerRadian), 0, 0, 1);
    GetBone(chain.upperJoint)->SetRotationMatrix(upper.Top());
    GetBone(chain.middleJoint)->SetRotation(float(angles[3] * kDegreesPerRadian), 0, float(chain.bendSign), 0);
}

void VRVarnCharacter::UpdateCurrentIKChain(int32_t drawFlags) {
    // The debug view shows the limb's faces as lines, unlit.
    if (ikDebug) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glPolygonMode(GL_FRONT, GL_LINE);
    }
    if (ikAutoApply) ApplyIKChain(currentIKChain);
    if (ikDebug) {
        glPolygonMode(GL_FRONT, GL_FILL);
        if (!(drawFlags & kDrawUnlit)) glEnable(GL_LIGHTING);
        if (!(drawFlags & kDrawUntextured)) glEnable(GL_TEXTURE_2D);
    }
}

void VRVarnCharacter::DrawIKGoals(const VRIKChain& chain, int32_t index) {
    const float* s = rootBone->scale;
    {
        // Where the solver aims.
        ModelViewScope scope;
        float aim[16];
        chain.LocalGoalToWorld(aim);
        glScalef(s[0], s[1], s[2]);
        glMultMatrixf(aim);
        glColor3f(1.0f, 0.1f, 1.0f);
        DrawPyramid(chain.reach * 0.25f);
    }
    ModelViewScope scope;
    glScalef(s[0], s[1], s[2]);
    glMultMatrixf(chain.goal);
    const float* p = rootBone->position;
    glTranslatef(p[0] / s[0], p[1] / s[1], p[2] / s[2]);
    if (index == currentIKChain)
        glColor3f(1.0f, 0.1f, 0.1f);
    else
        glColor3f(1.0f, 1.0f, 0.1f);
    DrawPyramid(chain.reach / 5);
    DrawAxes(chain.reach / 5);
}
