/*
 * Turns one limb of a skeleton character into a three-bone inverse-kinematics chain, configured
 * from a per-chain table row of joint names, half-turn axis, bend sign and joint ranges. SetUp
 * looks the bones up through the owning character, measures both segments from the pose, puts the
 * goal at the end joint, computes the inverse base matrix and hands the limb solver its segment
 * transforms and ranges in radians. The goal is kept in the root-rotated frame. ComputeLocalGoal
 * maps it into the upper joint's frame, LocalGoalToWorld maps it back, and Solve feeds that local
 * goal to the solver, so ComputeLocalGoal must run before Solve.
 */
#include "characters/VRIKChain.h"

#include <cmath>
#include <cstring>
#include <string>

#include "characters/AvatarMath.h"
#include "characters/VRBone.h"
#include "characters/VRVarnCharacter.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// Lower and upper limit in degrees of the three upper-joint angles, the
// middle angle and the three end-joint angles.
using JointRanges = float[Limb::kJointCount][2];
constexpr JointRanges kArmRanges = {{-135, 45}, {-85, 95}, {-85, 95}, {1, 165}, {0, 360}, {0, 360}, {0, 360}};
constexpr JointRanges kLegRanges = {{130, 300}, {175, 185}, {-85, 65}, {1, 125}, {0, 360}, {0, 360}, {0, 360}};

// One row per chain number; the constructor and SetUp index kChains with chainNumber unchecked, so
// it must lie in 0 to kIKChainCount - 1.
struct ChainRow {
    const char* joints[3];  // upper, middle, end
    char axis;              // of the half turn between the segments
    int32_t bend;
    const JointRanges& ranges;
};

const ChainRow kChains[kIKChainCount] = {
    {{"LeftShoulder", "LeftElbow", "LeftWrist"}, 'z', -1, kArmRanges},
    {{"RightShoulder", "RightElbow", "RightWrist"}, 'z', -1, kArmRanges},
    {{"LeftHip", "LeftKnee", "LeftAnkle"}, 'y', 1, kLegRanges},
    {{"RightHip", "RightKnee", "RightAnkle"}, 'y', 1, kLegRanges},
};

// The solver's divisions need segments at least this long.
constexpr float kShortestSegment = 1e-6f;

// A scale component as a divisor: 0 counts as 1.
float ScaleOrOne(float s) { return s == 0.0f ? 1.0f : s; }

}  // namespace

VRIKChain::VRIKChain(int32_t number, VRVarnCharacter* c)
    : upperJoint(kBoneIndexUnset),
      middleJoint(kBoneIndexUnset),
      endJoint(kBoneIndexUnset),
      baseBone(kBoneIndexRoot),
      chainNumber(number),
      owner(c),
      bendSign(kChains[number].bend) {
    MatrixIdentity4(localGoal);
    MatrixIdentity4(goal);
    MatrixIdentity4(inverseBaseMatrix);
}

VRBone* VRIKChain::Bone(int32_t index) const { return owner ? owner->GetBone(index) : nullptr; }

const float* VRIKChain::BaseScale() const {
    static const float kOnes[3] = {1, 1, 1};
    const VRBone* base = Bone(baseBone);
    return base ? base->scale : kOnes;
}

void VRIKChain::SetUp() {
    MatrixIdentity4(localGoal);
    const ChainRow& row = kChains[chainNumber];
    int32_t found[3];
    for (int k = 0; k < 3; ++k) found[k] = owner->findByName(std::string(row.joints[k]), 1);
    VRBone* upper = Bone(found[0]);
    VRBone* middle = Bone(found[1]);
    VRBone* end = Bone(found[2]);
    // Each segment lies along its joint's local x axis: a middle joint at x = 0.3 under an upper
    // joint of x scale 2 gives l1 = 0.6; a missing bone gives 0, which the test below rejects.
    const float l1 = upper && middle ? upper->scale[0] * middle->position[0] : 0.0f;
    const float l2 = middle && end ? end->position[0] * middle->scale[0] : 0.0f;
    // A joint at its parent's origin leaves the solver nothing to turn.
    if (!upper || !middle || !end || !(std::fabs(l1) >= kShortestSegment) || !(std::fabs(l2) >= kShortestSegment)) {
        ReportWarning(kIKChainBonesWarning, nullptr);
        initialised = 0;
        return;
    }
    upperJoint = found[0];
    middleJoint = found[1];
    endJoint = found[2];
    // A parentless upper joint, or one whose parent is the root, uses the root as base, and
    // BaseScale then gives 1s.
    baseBone = upper->parent && !upper->parent->IsRoot() ? upper->parent->index : kBoneIndexRoot;
    reach = l1 + l2;

    // The goal starts where the end joint is, in the goal's frame.
    float g[16];
    end->GetGlobalMatrix(g);
    MatrixIdentity4(goal);
    // Only the translation is set: the end joint's global position turned by the root's rotation,
    // with the goal's rotation left identity.
    TransformPoint(owner->rootBone->rotation, g + 12, goal + 12);
    upper->ikHold = middle->ikHold = end->ikHold = 1;
    UpdateInverseBase();

    // Both segment transforms combine a half turn about the row's axis with a shift of the segment
    // length along x, in opposite orders for the upper and lower segment.
    const VRMatrix4 half = IkPrincipalRotation(row.axis, 3.1415927f);
    VRMatrix4 t, s;
    IkCompose(half, VRMatrix4::Translation(l1, 0, 0), t);
    IkCompose(VRMatrix4::Translation(l2, 0, 0), half, s);
    float lower[Limb::kJointCount], higher[Limb::kJointCount];
    for (int j = 0; j < Limb::kJointCount; ++j) {
        // Degrees to radians, e.g. -135 / 57.2958 ≈ -2.356.
        lower[j] = float(row.ranges[j][0] / kDegreesPerRadian);
        higher[j] = float(row.ranges[j][1] / kDegreesPerRadian);
    }
    static const float kProjectionAxis[3] = {1, 0, 0};
    static const float kPositionAxis[3] = {0, 0, -1};
    // Initialised only if the solver accepts the segments and ranges; enabled is set either way.
    initialised = limb.Init(t, s, 0, 1, kProjectionAxis, kPositionAxis, lower, higher) ? 1 : 0;
    enabled = 1;
}

void VRIKChain::ReInitUpper() {
    const VRBone* upper = Bone(upperJoint);
    const VRBone* middle = Bone(middleJoint);
    if (!upper || !middle) return;
    // Success marks the chain initialised, but a refused length leaves the flag as it was.
    if (limb.SetUpperLength(middle->position[0] * upper->scale[0])) initialised = 1;
}

void VRIKChain::GetGoalPosition(float* out) const { VectorCopy(out, goal + 12); }

void VRIKChain::SetGoalPosition(const float* p) { VectorCopy(goal + 12, p); }

void VRIKChain::AnimateGoal(const float* a, const float* b, int32_t i, int32_t n) {
    // n = 4, i = 1 gives a + 0.25(b - a); n = 0 jumps to b.
    IkLerp(a, b, n > 0 ? float(i) / float(n) : 1.0f, goal + 12);
}

void VRIKChain::UpdateInverseBase() {
    MatrixIdentity4(inverseBaseMatrix);
    if (const VRBone* base = Bone(baseBone)) {
        float g[16];
        base->GetGlobalMatrix(g);
        // With the root as base, the matrix stays identity.
        MatrixInverse4GaussJordan(g, inverseBaseMatrix);
    }
}

bool VRIKChain::ComputeLocalGoal() {
    const VRBone* upper = Bone(upperJoint);
    float unturn[16], m[16];
    if (!upper || !MatrixInverse4GaussJordan(owner->rootBone->rotation, unturn)) return false;
    MatrixMultiply4(unturn, goal, m);
    MatrixMultiply4(inverseBaseMatrix, m, localGoal);
    const float* scale = BaseScale();
    // The goal is taken relative to the upper joint, then scaled by the base scale: 0.5 with the
    // upper joint at 0.1 and scale 2 becomes 0.8; LocalGoalToWorld divides by 2 and adds 0.1 to
    // get 0.5 back.
    for (int k = 0; k < 3; ++k) localGoal[12 + k] = (localGoal[12 + k] - upper->position[k]) * scale[k];
    return true;
}

void VRIKChain::LocalGoalToWorld(float* out) const {
    float local[16], based[16], g[16];
    std::memcpy(local, localGoal, sizeof local);
    const float* scale = BaseScale();
    const VRBone* upper = Bone(upperJoint);
    // A zero scale component divides as 1, so an unscaled axis is passed through unchanged.
    for (int k = 0; k < 3; ++k) local[12 + k] = local[12 + k] / ScaleOrOne(scale[k]) + (upper ? upper->position[k] : 0);
    MatrixIdentity4(g);
    if (const VRBone* base = Bone(baseBone)) base->GetGlobalMatrix(g);
    MatrixMultiply4(g, local, based);
    MatrixMultiply4(owner->rootBone->rotation, based, out);
}

bool VRIKChain::Solve(float* angles) {
    // The solver is run only when SetGoalPos accepts the goal; the && skips SolveBestPsi
    // otherwise.
    return limb.SetGoalPos(localGoal + 12, VRMatrix4::Identity(), 1) && limb.SolveBestPsi(angles, nullptr, nullptr);
}
