// One joint of a skeleton character: a scene-graph node whose position,
// rotation matrix and scale place the joint in its parent bone's frame, with
// its own list of child bones, the matrices of skinning, the state that the
// loaded pose returns to, and the scales and Euler alignment of the motion
// readers.
//
// The local transform of a bone is L = T(position) S(bone scale) R
// S(node scale), R being the node's rotation matrix (pivot included). The
// bone scale sits between the translation and the rotation so that a
// parent's node scale moves its children's joints without deforming them.
// Matrices are column-major; products are formed from the left as a GL
// matrix stack would.
//
// Walks over the tree keep their matrices on a BoneMatrixStack (the GL
// model-view stack is too shallow for deep skeletons); drawing loads the
// results into GL and leaves the model-view matrix as it found it. Bones
// own neither their children, their parent, their mesh nor their owner.
#pragma once

#include <cstdint>
#include <vector>

#include "characters/VRBoneLinks.h"
#include "scene/VRObj.h"

class BoneMatrixStack;

// Kinds of bones.
enum VRBoneKind : int32_t { kBoneUnset = -1, kBoneSkin = 1, kBoneOrdinary = 2, kBoneRoot = 3 };
// Index codes besides the bone numbers 0 .. n - 1.
constexpr int32_t kBoneIndexUnset = -2;
constexpr int32_t kBoneIndexRoot = -1;
constexpr int32_t kBoneNameSize = 256;

constexpr const char* kZeroScaleWarning = "Zero scale refused for joint:";

// Flags that only a bone's Draw reads (the rest are VRObj's and the meshes').
constexpr int32_t kBoneDrawBoundingBox = 0x2000;

class VRBone : public VRObj {
public:
    std::vector<VRBone*> childBones;
    // Inverse of the bone's bind-pose matrix.
    float inverseBindMatrix[16];
    // The state SaveState took and RestoreState returns to.
    bool stateSaved = false;
    std::vector<VRBone*> savedChildren;
    VRBone* savedParent = nullptr;
    float savedPosition[3] = {0, 0, 0};
    float savedScale[3] = {1, 1, 1};
    float savedBoneScale[3] = {1, 1, 1};
    float boneScale[3] = {1, 1, 1};
    int32_t index = kBoneIndexUnset;
    char name[kBoneNameSize] = "UnNamed";
    int32_t kind = kBoneUnset;
    VRBoneMeshLink* mesh = nullptr;
    VRBone* parent = nullptr;
    VRBoneOwner* owner = nullptr;
    // Current world matrix times the inverse bind matrix.
    float skinMatrix[16];
    uint8_t skinMatrixChanged = 0;
    uint8_t enabled = 1;
    // The bone whose skin matrix moves the vertices weighted to this one.
    int32_t carrierIndex = kBoneIndexUnset;
    uint8_t ikHold = 0;
    uint8_t absentFromMotion = 0;
    // 1: the object scale is the node scale; 0: SetRotation multiplies it
    // into the rotation.
    uint8_t objectScaleMode = 0;
    float objectScale[3] = {1, 1, 1};
    float eulerAlignment[3] = {0, 0, 0};  // degrees

    VRBone();
    VRBone(const VRBone&) = delete;
    VRBone& operator=(const VRBone&) = delete;

    // The name, cut to kBoneNameSize - 1 bytes.
    void SetName(const char* text);
    int32_t ChildCount() const { return static_cast<int32_t>(childBones.size()); }
    bool IsRoot() const { return kind == kBoneRoot || index == kBoneIndexRoot; }

    // --- Hierarchy and state ---
    // Appends the child, makes this bone its parent and sets its position;
    // the new child count. Null, the bone itself, one of its ancestors (a
    // cycle) or a bone already in the list is refused: -1, nothing changed.
    int32_t AddChild(VRBone* child, float x, float y, float z);
    // Leaves the parent's child list (the parent link stays).
    void DetachFromParent();
    // Takes the bone out of the tree, its children keeping their place
    // under the parent; the owner's bones carried by this one move to the
    // parent. The bone is disabled. Nothing for a disabled bone, a bone
    // without a parent or a child of the root.
    void Collapse();
    // Ordinary bones only.
    void SaveState();
    // Ordinary bones that saved their state only.
    void RestoreState();
    void ResetIKState();
    void SetMesh(VRBoneMeshLink* m) { mesh = m; }

    // --- Transforms ---
    // R = T(pivot) Rot(angle in degrees, axis) T(-pivot), then S(object
    // scale) unless the object-scale mode is set.
    void SetRotation(float angle, float ax, float ay, float az);
    // R = m with its translation cleared.
    void SetRotationMatrix(const float* m);
    // Turns the bone so that its x axis points along (x, y, z): 1, or 0
    // (nothing changed) for a zero vector or an angle that is not a number.
    int32_t PointXAxisAt(float x, float y, float z);
    // Multiplies the node scale; the children's bone scales undo it for
    // their own shapes. The child count, 0 for a disabled bone or a factor
    // that is 0 or not finite (refused with a warning).
    int32_t ScaleJoint(float a, float b, float c);
    // node scale *= (a, b, c); a factor 0 or not finite is refused.
    void MultiplyScale(float a, float b, float c);
    // From this bone down: ordinary bones take their object scale as node
    // scale; the root only passes on; skin and unset bones end the walk.
    void ApplyObjectScale();
    // L, the local transform.
    void LocalTransform(float* out) const;
    // out = L p.
    void LocalToParent(const float* p, float* out) const;
    // The product of the local transforms from below the root down to this
    // bone (the root's own transform left out); identity without a parent.
    void GetGlobalMatrix(float* out) const;
    void GetGlobalPosition(float* out) const;
    // Between the bone's frame and the world turned by the root's rotation
    // (the root's translation and scale are not applied). Nothing is
    // written for a bone without a parent, nor by the inverse transforms
    // when a matrix is singular. A zero component of the parent's node scale
    // counts as 1.
    void LocalToWorld(const float* p, float* out) const;
    void WorldToLocal(const float* p, float* out) const;
    void WorldToParent(const float* p, float* out) const;

    // --- Skinning (walks from this bone down, starting from identity) ---
    // Skin, unset and disabled bones end the walks; the root adds no
    // transform of its own.
    void ComputeInverseBindMatrices();
    void UpdateSkinMatrices();

    // --- Drawing and tests ---
    // Draws the bone and its children on the current model-view matrix: the
    // result of the level-of-detail mesh's draw, or -1.
    int32_t Draw(int32_t flags, int32_t level, int32_t billboardFlags);
    void DrawAxis();
    // The nearest hit of the segment (in the parent's frame) on the bone
    // tree, with its point and normal in the parent's frame, the scene node
    // ID of the bone hit and the triangle hit in its mesh (-1 for a
    // billboard). `bestDistance`, when given, is the meshes' nearest-hit
    // tracker (in and out); without it the tracker starts at `limit`.
    bool IntersectSegment(float sx, float sy, float sz, float ex, float ey, float ez, float* hitPoint,
                          float* hitNormal, float* bestDistance, int32_t* hitId, uint8_t skipHidden, float limit,
                          int32_t* faceIndex = nullptr);

private:
    const VRBone* TopBone() const;
    bool HasAncestor(const VRBone* bone) const;
    bool IsOrdinary() const { return kind == kBoneOrdinary; }
    // A walk of the bind or skin matrices ends here.
    bool EndsWalk() const { return kind == kBoneSkin || kind == kBoneUnset || !enabled; }
    // Gparent^-1 Rroot^-1 p; false (out untouched) when singular.
    bool WorldToParentFrame(const float* p, float* out) const;
    // Walks from this bone down with the product of the local transforms
    // on the stack, calling `visit` with it at every bone reached.
    void MatrixWalk(BoneMatrixStack& stack, void (VRBone::*visit)(const float* current));
    void StoreInverseBind(const float* current);
    void StoreSkinMatrix(const float* current);
    int32_t DrawWalk(BoneMatrixStack& stack, int32_t flags, int32_t level, int32_t billboardFlags);
    bool SegmentWalk(const float* start, const float* end, float* hitPoint, float* hitNormal, int32_t* hitId,
                     int32_t* faceIndex, uint8_t skipHidden, float* nearest);
};
