// A humanoid avatar: one skeleton character and the operations scripts drive
// it with. Transforms of the whole body and of single joints (in the joint's
// own terms and in world terms), frame stepping and drawing, motion and
// settings files, the four limb IK chains and their goals, a look-at for one
// joint, breathing and muscle bulging, and the skin's subsets.
//
// Bones are addressed by index 0 .. n - 1 (the root bone has none). An index
// outside the skeleton reaches no bone: setters do nothing and getters give
// zeros, so the empty avatar (no skeleton at all) is safe to drive; callers
// that must tell a script so check the index themselves.
//
// Matrices are 16 floats, column-major. "Root position" and "root scale"
// are the root bone's position and node scale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "characters/VRVarnCharacter.h"

class VRBone;
class VRBoneMesh;
class VRIKChain;
struct VRMaterial;

// What the skin mesh holds, as the avatar exports it.
struct VRAvatarSkinData {
    std::vector<float> positions;         // 3 per vertex
    std::vector<int32_t> triangles;       // 3 vertex indexes per triangle
    std::vector<float> texCoords;         // u, v per coordinate
    std::vector<int32_t> textureIndexes;  // 3 per triangle covered
    std::vector<float> normals;           // 3 per vertex normal
    // Per vertex four (weight, bone) pairs in the order stored, (0, 0) past
    // the vertex's influences.
    std::vector<float> influences;
};

// The floats exported per bone: index, parent, position (3), the first
// three elements of the rotation's first three columns (9), node scale (3).
constexpr int kAvatarBoneDataFloats = 17;

constexpr const char* kCannotLoadAvatarWarning = "Cannot load the avatar:";
constexpr const char* kUninitialisedChainWarning = "The required IK chain in uninitialized.";
constexpr const char* kLookAtRightWarning = "VRavatar::LookAt. NormalizeVect(r,3)==0 ";
constexpr const char* kLookAtUpWarning = "VRavatar::LookAt. NormalizeVect(u,3)==0 ";

class VRAvatar {
public:
    // Owned; never null, never replaced.
    std::unique_ptr<VRVarnCharacter> character;
    // The load flags, then the draw flags of the last AnimateAvatar.
    int32_t flags = 0;
    // 0: AnimateAvatar draws the current frame and steps to the next.
    int32_t animationMode = 0;

    // The empty avatar.
    VRAvatar();
    // The avatar of a skeleton character file (under the base folder). A
    // file that does not load gives the warning "Cannot load the avatar:"
    // with the name (or, for a file the rules of script files refuse, the
    // reason), and the empty avatar.
    VRAvatar(const char* name, int32_t loadFlags);
    virtual ~VRAvatar();
    VRAvatar(const VRAvatar&) = delete;
    VRAvatar& operator=(const VRAvatar&) = delete;

    // --- The whole body --------------------------------------------------------

    // The bone index, or -2 (with the character's warning).
    int32_t FindByName(const std::string& name, bool map);
    void SetScale(float x, float y, float z);
    float Normalize(float size);
    void SetPosition(float x, float y, float z);
    void Translate(float x, float y, float z);
    // The root bone's position; zeros without one.
    void GetPosition(float* out) const;
    void SetRotation(float angle, float x, float y, float z);
    void Rotate(float angle, float x, float y, float z);
    void RotateABS(float angle, float x, float y, float z);
    // The segment start-end against the bones' meshes: the nearest hit's
    // point, normal, triangle (of its mesh) and the scene node ID of the
    // bone hit. The outputs are written on a hit only.
    bool IsColliding(const float* start, const float* end, float* hitPoint, float* hitNormal, int32_t* triangle,
                     int32_t* hitId, uint8_t skipHidden);
    int32_t GetFrames() const;
    int32_t BoneCount() const;
    // Poses frame `frame` and draws, the model-view matrix kept.
    void Draw(int32_t frame, int32_t drawFlags);
    // Draws the current frame and steps to the next, round to frame 0; a
    // skin recomputes every vertex at this draw.
    void AnimateAvatar(int32_t drawFlags);
    // A motion file; true when it was read.
    bool LoadAnimation(const char* name);
    // A settings file: bone scales and skin bulges.
    void CharacterSetUp(const char* name);
    void SkinSpherify(int32_t bone, float t, float maxDistance, float radius);

    // --- Joints ----------------------------------------------------------------

    // Multiplies the joint's node scale.
    void JointSetScale(int32_t i, float x, float y, float z);
    void JointSetPosition(int32_t i, float x, float y, float z);
    // Puts the joint at a world point (before the root's scale).
    void JointSetPositionABS(int32_t i, float x, float y, float z);
    void JointGetPosition(int32_t i, float* out) const;
    // The joint's world place times the root scale; the root position is not
    // added.
    void JointGetPositionABS(int32_t i, float* out) const;
    void JointGetRotationMatrix(int32_t i, float* out) const;
    // The root's rotation times those of the joint's ancestors and its own.
    void JointGetRotationMatrixABS(int32_t i, float* out) const;
    // The root's T R S times the local transforms down to the joint's.
    void JointGetMatrixABS(int32_t i, float* out) const;
    void JointGetScale(int32_t i, float* out) const;
    // The parent index (-1: a child of the root); -1 outside the skeleton.
    int32_t JointGetParent(int32_t i) const;
    void JointSetRotation(int32_t i, float angle, float x, float y, float z);
    // About an axis of the joint's own frame.
    void JointRotate(int32_t i, float angle, float x, float y, float z);
    // Turns the joint's x axis to the direction: 1, or 0 when it cannot.
    int32_t JointSetDirectionByVector(int32_t i, float x, float y, float z);
    // Turns joint j's z axis to the world point (within yaw -85 .. 40 and
    // pitch -80 .. 80 degrees of its frame) and holds it there against its
    // track: 1, or 0 with the joint untouched. Draws marker boxes at the
    // target; needs the GL context.
    int32_t LookAt(int32_t j, const float* target);
    // One breath: the process-wide angle steps by 6 degrees and the three
    // joints' node scales grow by its sine.
    void Breathing(int32_t a, int32_t b, int32_t c);
    // Scales muscle bone a across (y and z) by how far elbow e is bent.
    void MuscleBulging(int32_t a, int32_t e);
    // The breathing angle and the muscle reference are shared by every
    // avatar for the life of the process; tests start them afresh here.
    static void ResetSharedEffects();

    // --- IK chains (0 left arm, 1 right arm, 2 left leg, 3 right leg) ------------

    // Selects chain k (-1 none) and sets the IK debug drawing value.
    void IKStart(int32_t k, int32_t debug);
    void IKApply(int32_t k);
    void IKUpperReInit();
    void IKSetAutoApply(bool on);
    // The goal's translation along axis 0, 1 or 2 grows by the amount; the
    // warning "The required IK chain in uninitialized." for a chain not set
    // up.
    void IKGoalTranslate(int32_t k, int32_t axis, float amount);
    // The goal turns by the angle (degrees) about axis 0, 1 or 2; 3 turns
    // nothing. The same warning.
    void IKGoalRotate(int32_t k, int32_t axis, float angle);
    // The goal position in world terms; zeros for a chain not set up.
    void IKGoalGetPosition(int32_t k, float* out) const;
    // Nothing for a chain not set up.
    void IKGoalSetPosition(int32_t k, const float* p);
    // Moves the goal to a + (b - a) s / m; the warning for a chain not set
    // up.
    void IKGoalAnimate(int32_t k, const float* a, const float* b, int32_t s, int32_t m);

    // --- Skin subsets (every mesh marked as skin) ----------------------------------
    // Each answers 0 whatever the meshes answer; a material given stays its
    // giver's to keep alive.

    int32_t ForceSkinSubsetMaterialByName(const std::string& name, uint8_t prefix, const VRMaterial* material);
    int32_t ForceSkinSubsetMaterial(int32_t subset, const VRMaterial* material);
    int32_t HideSkinSubsetByName(const std::string& name, uint8_t prefix);
    int32_t HideSkinSubset(int32_t subset);
    int32_t UnhideSkinSubsetByName(const std::string& name, uint8_t prefix);
    int32_t UnhideSkinSubset(int32_t subset);
    void ForceSkinMaterial(const VRMaterial* material);
    // Some skin mesh or subset draws with the material.
    bool SkinUsesMaterial(const VRMaterial* material) const;

    // --- Export --------------------------------------------------------------------

    // The skin's data (the last skin mesh's when there are several); false
    // without a skin.
    bool GetSkinData(VRAvatarSkinData& out) const;
    // kAvatarBoneDataFloats per bone, in index order.
    std::vector<float> GetBoneData() const;

private:
    VRBone* Bone(int32_t i) const;
    // The root bone's node scale, components of 0 counted as 1; (1, 1, 1)
    // without a root.
    void RootScale(float* out) const;
    // Chain k when it is one of the character's and set up, else null.
    VRIKChain* ReadyChain(int32_t k) const;
    // Goals are kept relative to the root: a world point p is the goal p
    // minus this (the root position over the root scale).
    void RootOffset(float* out) const;
    // Runs `op` on every skin mesh, in component order.
    template <class Op>
    void ForEachSkinMesh(Op op) const;
    // Draws the look-at markers: the target, and the joint's view of it.
    void DrawLookAtMarkers(const VRBone& bone, const float* target, const float* local) const;
};
