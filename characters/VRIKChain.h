// One limb of a skeleton character as an inverse-kinematics chain: three
// bones (upper, middle and end joint: shoulder, elbow, wrist or hip, knee,
// ankle) that the limb solver turns so that the end joint reaches a goal.
//
// Chains 0 to 3 are the left and right arm and the left and right leg.
// A chain finds its bones by their alternative names (mapped for H-Anim
// skeletons) and reads the limb's segment lengths from the current pose at
// its set-up, which happens on its first use: the character makes the four
// chains when it loads and marks them for a new set-up when a motion comes.
//
// Frames: the goal is kept in the frame of the character's root turned by
// the root's rotation (the root's translation and scale left out), as the
// avatar's world positions are; the local goal is the same point in the
// upper joint's frame, as the solver sees it (from the upper joint, in the
// base bone's axes with its node scale undone). The base bone is the upper
// joint's parent, or the root itself.
#pragma once

#include <cstdint>

#include "characters/ik/Limb.h"

class VRBone;
class VRVarnCharacter;

class VRIKChain {
public:
    float localGoal[16];
    // Its translation (12, 13, 14) is the goal position.
    float goal[16];
    int32_t upperJoint;
    int32_t middleJoint;
    int32_t endJoint;
    // -1: the root.
    int32_t baseBone;
    Limb limb;
    float inverseBaseMatrix[16];
    uint8_t initialised = 0;
    uint8_t enabled = 1;
    int32_t chainNumber;
    VRVarnCharacter* owner;
    // Upper plus lower segment length.
    float reach = 0;
    // The sign of the middle joint's turn: -1 for arms, +1 for legs.
    int32_t bendSign;

    // Chain `number` (0 to 3) of the character.
    VRIKChain(int32_t number, VRVarnCharacter* owner);
    VRIKChain(const VRIKChain&) = delete;
    VRIKChain& operator=(const VRIKChain&) = delete;

    // Reads the limb from the current pose: its bones, segment lengths and
    // base, the goal at the end joint, the IK hold on the three joints, and
    // the solver set up with the limb's joint ranges. The warning "Not all
    // the bones of the requested IK chain are present." leaves the chain
    // uninitialised when a bone is missing or a segment has no length.
    void SetUp();
    // The upper segment's length read again from the pose (after the upper
    // joint or the middle joint's place changed); the chain counts as
    // initialised. Nothing for a chain that never found its bones, or a
    // length the solver refuses.
    void ReInitUpper();
    void GetGoalPosition(float* out) const;
    void SetGoalPosition(const float* p);
    // The goal position a + (i / n)(b - a); b for n <= 0.
    void AnimateGoal(const float* a, const float* b, int32_t i, int32_t n);
    // The local goal from the goal: false (nothing written) when the root's
    // rotation cannot be inverted.
    bool ComputeLocalGoal();
    // The local goal taken back to the goal's frame.
    void LocalGoalToWorld(float* out) const;

    // The inverse base matrix from the base bone's current global matrix.
    void UpdateInverseBase();
    // One solve toward the local goal, joint limits on: the upper joint's
    // three angles and the middle angle (radians) in angles[0..3]. False
    // when no pose reaches the goal within the ranges.
    bool Solve(float* angles);

private:
    VRBone* Bone(int32_t index) const;
    // The base bone's node scale; 1s for the root.
    const float* BaseScale() const;
};
