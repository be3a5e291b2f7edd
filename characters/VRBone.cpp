/*
 * Implements the skeleton bone: tree edits through parent and child links, saving and restoring a
 * loaded pose, building the local transform L, and mapping points between a bone's frame and the
 * world as turned by the root's rotation. Transform queries climb the parent links and multiply
 * local transforms, stopping below the root. The skinning passes descend the child lists on a
 * BoneMatrixStack and visit each reached bone through a member pointer. ComputeInverseBindMatrices
 * has to run on the bind pose before UpdateSkinMatrices, which multiplies the current matrices by
 * the stored inverses and flags each skin matrix that changed.
 */
#include "characters/VRBone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "characters/AvatarMath.h"
#include "characters/BoneMatrixStack.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"

namespace {

// Parent links are plain fields: a walk up them stops after this many steps
// even if a caller tied them into a loop.
constexpr int kMaxAncestors = 1 << 16;

// A scale component as a divisor: 0 counts as 1.
float ScaleOrOne(float s) { return s == 0.0f ? 1.0f : s; }

// 1 / s, with 0 counting as 1.
float Reciprocal(float s) { return 1.0f / ScaleOrOne(s); }

// A factor counts only if it is nonzero and finite; the children's bone scales divide by it, and
// 1/0 would give infinity.
bool UsableFactor(float f) { return f != 0.0f && std::isfinite(f); }

// The rotation of glRotatef: angle in degrees about the axis, which is
// normalised; an axis too short to give a direction gives no rotation.
void AxisRotation(float angle, float x, float y, float z, float* out) {
    // Starting from identity leaves the translation column and bottom row as they are; only the
    // upper-left 3x3 block is filled, column-major, so out[1] is row 1, column 0.
    MatrixIdentity4(out);
    const float length = std::sqrt(x * x + y * y + z * z);
    // An axis shorter than 1e-4 keeps the identity instead of dividing by a near-zero length.
    if (length <= 1.0e-4f) return;
    x /= length;
    y /= length;
    z /= length;
    const float radians = angle * kDegreesToRadians;
    // t = 1 - cos is the shared factor of the axis-angle form; 90 degrees about z gives s = 1, c =
    // 0, so out[1] = 1 and out[4] = -1, turning x onto y.
    const float s = std::sin(radians), c = std::cos(radians), t = 1.0f - c;
    out[0] = x * x * t + c;
    out[1] = y * x * t + z * s;
    out[2] = x * z * t - y * s;
    out[4] = x * y * t - z * s;
    out[5] = y * y * t + c;
    out[6] = y * z * t + x * s;
    out[8] = x * z * t + y * s;
    out[9] = y * z * t - x * s;
    out[10] = z * z * t + c;
}

// Column-major, so the offset fills elements 12 to 14, the last column.
void Translation(float x, float y, float z, float* out) {
    MatrixIdentity4(out);
    out[12] = x;
    out[13] = y;
    out[14] = z;
}

void Scaling(const float* s, float* out) {
    MatrixIdentity4(out);
    out[0] = s[0];
    out[5] = s[1];
    out[10] = s[2];
}

}  // namespace

VRBone::VRBone() {
    // With an identity inverse bind matrix, a skin pass run before any bind pass stores just the
    // current walk matrix.
    MatrixIdentity4(inverseBindMatrix);
    MatrixIdentity4(skinMatrix);
}

void VRBone::SetName(const char* text) {
    if (!text) text = "";
    // strncpy does not terminate a name it cuts at kBoneNameSize - 1 bytes, so the last byte is
    // zeroed by hand.
    std::strncpy(name, text, kBoneNameSize - 1);
    name[kBoneNameSize - 1] = '\0';
}

// --- Hierarchy and state -----------------------------------------------------

bool VRBone::HasAncestor(const VRBone* bone) const {
    int steps = 0;
    // The walk starts at the parent, so a bone is not its own ancestor; the step cap ends the loop
    // on a cyclic chain.
    for (const VRBone* b = parent; b && steps < kMaxAncestors; b = b->parent, ++steps)
        if (b == bone) return true;
    return false;
}

const VRBone* VRBone::TopBone() const {
    const VRBone* top = this;
    // With no parent the bone itself is the top.
    for (int steps = 0; top->parent && steps < kMaxAncestors; ++steps) top = top->parent;
    return top;
}

int32_t VRBone::AddChild(VRBone* child, float x, float y, float z) {
    // Refusing an ancestor keeps the links a tree: taking one's own grandparent as a child would
    // close a loop.
    if (!child || child == this || HasAncestor(child)) return -1;
    // Only a bone that names this one its parent can be among its children.
    if (child->parent == this && std::find(childBones.begin(), childBones.end(), child) != childBones.end())
        return -1;
    childBones.push_back(child);
    child->parent = this;
    // The position is set after linking, so it is read in this bone's frame; the return counts the
    // new child, 3 after adding to a bone with two.
    child->SetPosition(x, y, z);
    return ChildCount();
}

void VRBone::DetachFromParent() {
    if (!parent) return;
    auto& siblings = parent->childBones;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    // Only the first matching entry is erased; Collapse reads the kept parent link as up before
    // calling this.
    if (it != siblings.end()) siblings.erase(it);
}

void VRBone::Collapse() {
    // Bones directly under the root are never collapsed.
    if (!enabled || !parent || parent->IsRoot()) return;
    VRBone* up = parent;
    DetachFromParent();
    if (owner) {
        for (int32_t i = 0, n = owner->GetBoneCount(); i < n; ++i) {
            VRBone* bone = owner->GetBone(i);
            // Every owner bone carried by this one is now carried by the parent, e.g. carrier 7
            // becomes the parent's index.
            if (bone && bone->carrierIndex == index) bone->carrierIndex = up->index;
        }
    }
    // Each child's joint and turn are re-expressed in the parent's frame:
    // its position through this bone's transform, its rotation after this
    // bone's, its bone scale undoing the parent's node scale.
    const std::vector<VRBone*> children = childBones;
    for (VRBone* c : children) {
        if (!c) continue;
        // Parent node scale 2 gives the child bone scale 0.5, so the parent's scale moves the
        // child's joint without stretching it.
        for (int k = 0; k < 3; ++k) c->boneScale[k] = Reciprocal(up->scale[k]);
        float p[3];
        LocalToParent(c->position, p);
        float r[16];
        // The child's turn is this bone's R times its own, keeping its orientation once it hangs
        // under the parent.
        MatrixMultiply4(rotation, c->rotation, r);
        c->VRObj::SetRotationMatrix(r);
        // The new position p is the child's joint mapped through this bone's local transform.
        up->AddChild(c, p[0], p[1], p[2]);
        c->parent = up;
    }
    // Disabled bones end the matrix walks, so this bone and anything still listed under it drop
    // out of skinning.
    enabled = 0;
    if (owner) owner->SkinNeedsRebuild();
}

void VRBone::SaveState() {
    // Root, skin and unset bones return at once.
    if (!IsOrdinary()) return;
    std::memcpy(savedPosition, position, sizeof savedPosition);
    std::memcpy(savedScale, scale, sizeof savedScale);
    // Outside object-scale mode the bone scale is not stored: RestoreState derives it from the
    // saved parent's node scale.
    if (objectScaleMode) std::memcpy(savedBoneScale, boneScale, sizeof savedBoneScale);
    savedChildren = childBones;
    savedParent = parent;
    stateSaved = true;
}

void VRBone::RestoreState() {
    if (!IsOrdinary() || !stateSaved) return;
    SetPosition(savedPosition);
    SetScale(savedScale[0], savedScale[1], savedScale[2]);
    // Without an ordinary saved parent the bone scale resets to 1; otherwise it is copied back, or
    // recomputed as 1 over the parent's scale, e.g. 4 gives 0.25.
    if (!savedParent || !savedParent->IsOrdinary()) {
        boneScale[0] = boneScale[1] = boneScale[2] = 1.0f;
    } else if (objectScaleMode) {
        std::memcpy(boneScale, savedBoneScale, sizeof boneScale);
    } else {
        for (int k = 0; k < 3; ++k) boneScale[k] = Reciprocal(savedParent->scale[k]);
    }
    childBones = savedChildren;
    parent = savedParent;
    ResetIKState();
}

void VRBone::ResetIKState() {
    // The bone becomes its own carrier and is re-enabled, and its skin matrix is marked changed.
    eulerAlignment[0] = eulerAlignment[1] = eulerAlignment[2] = 0.0f;
    enabled = 1;
    carrierIndex = index;
    skinMatrixChanged = 1;
    ikHold = 0;
}

// --- Transforms --------------------------------------------------------------

void VRBone::SetRotation(float angle, float ax, float ay, float az) {
    float r[16], m[16];
    // T(pivot) Rot T(-pivot) turns about the pivot point rather than the origin; each
    // MatrixProduct4 appends on the right.
    Translation(pivot[0], pivot[1], pivot[2], r);
    AxisRotation(angle, ax, ay, az, m);
    MatrixProduct4(r, r, m);
    Translation(-pivot[0], -pivot[1], -pivot[2], m);
    MatrixProduct4(r, r, m);
    if (!objectScaleMode) {
        Scaling(objectScale, m);
        MatrixProduct4(r, r, m);
    }
    VRObj::SetRotationMatrix(r);
}

void VRBone::SetRotationMatrix(const float* m) {
    float r[16];
    MatrixCopy4(m, r);
    // Position is applied by LocalTransform, so R must hold no translation of its own.
    r[12] = r[13] = r[14] = 0.0f;
    VRObj::SetRotationMatrix(r);
}

int32_t VRBone::PointXAxisAt(float x, float y, float z) {
    float a[3] = {1, 0, 0};
    float b[3] = {x, y, z};
    // The x axis is normalised too so VectorAngle compares unit vectors.
    if (VectorNormalize(a, 3) == 0.0f || VectorNormalize(b, 3) == 0.0f) return 0;
    float axis[3];
    VectorCross(a, b, axis);
    // Parallel or opposite: any axis across x serves; for the opposite
    // direction it must not be x itself, which would leave x in place.
    // A very short axis is normalised here: the rotation would drop it.
    if (VectorNormalize(axis, 3) == 0.0f) {
        axis[0] = 0;
        axis[1] = 1;
        axis[2] = 0;
    }
    // A target (0, 1, 0) gives axis z and 90 degrees.
    const float angle = VectorAngle(a, b);
    if (std::isnan(angle)) return 0;
    SetRotation(angle * kRadiansToDegrees, axis[0], axis[1], axis[2]);
    return 1;
}

int32_t VRBone::ScaleJoint(float a, float b, float c) {
    if (!enabled) return 0;
    // All three factors are checked before anything changes, so a refused call leaves the node
    // scale and the children as they were.
    if (!UsableFactor(a) || !UsableFactor(b) || !UsableFactor(c)) {
        ReportWarning(kZeroScaleWarning, name);
        return 0;
    }
    SetScale(scale[0] * a, scale[1] * b, scale[2] * c);
    for (VRBone* child : childBones) {
        if (!child) continue;
        // In object-scale mode each child's bone scale is divided by the factor, 0.5 with factor 2
        // giving 0.25; otherwise it is reset to 1 over this bone's new scale.
        if (objectScaleMode) {
            child->boneScale[0] *= 1.0f / a;
            child->boneScale[1] *= 1.0f / b;
            child->boneScale[2] *= 1.0f / c;
        } else {
            for (int k = 0; k < 3; ++k) child->boneScale[k] = Reciprocal(scale[k]);
        }
    }
    // A leaf also returns 0, so 0 alone does not mean refusal.
    return ChildCount();
}

void VRBone::MultiplyScale(float a, float b, float c) {
    if (!UsableFactor(a) || !UsableFactor(b) || !UsableFactor(c)) {
        ReportWarning(kZeroScaleWarning, name);
        return;
    }
    SetScale(scale[0] * a, scale[1] * b, scale[2] * c);
}

void VRBone::ApplyObjectScale() {
    // Bones neither ordinary nor root return before recursing, ending the walk at skin and unset
    // bones.
    if (IsOrdinary())
        SetScale(objectScale[0], objectScale[1], objectScale[2]);
    else if (!IsRoot())
        return;
    for (VRBone* child : childBones)
        if (child) child->ApplyObjectScale();
}

// Products on the right mean a point is scaled by the node scale first, then rotated, then scaled
// by the bone scale, then moved to the joint.
void VRBone::LocalTransform(float* out) const {
    float m[16];
    Translation(position[0], position[1], position[2], out);
    Scaling(boneScale, m);
    MatrixProduct4(out, out, m);
    MatrixProduct4(out, out, rotation);
    Scaling(scale, m);
    MatrixProduct4(out, out, m);
}

void VRBone::LocalToParent(const float* p, float* out) const {
    float l[16];
    LocalTransform(l);
    TransformPoint(l, p, out);
}

// Each ancestor's local transform is multiplied in on the left while climbing; the loop stops once
// the parent is the root, so the root's own transform is left out.
void VRBone::GetGlobalMatrix(float* out) const {
    MatrixIdentity4(out);
    const VRBone* b = this;
    for (int steps = 0; b->parent && steps < kMaxAncestors; ++steps, b = b->parent) {
        float l[16];
        b->LocalTransform(l);
        MatrixProduct4(out, l, out);
        if (b->parent->IsRoot()) break;
    }
}

void VRBone::GetGlobalPosition(float* out) const {
    float g[16];
    GetGlobalMatrix(g);
    // The position is the translation column of the global matrix.
    out[0] = g[12];
    out[1] = g[13];
    out[2] = g[14];
}

void VRBone::LocalToWorld(const float* p, float* out) const {
    if (!parent) return;
    float q[3];
    // The point is divided by the parent's node scale and offset by the joint position: p = (2, 0,
    // 0), parent scale 2, position (1, 0, 0) gives (2, 0, 0).
    for (int k = 0; k < 3; ++k) q[k] = p[k] / ScaleOrOne(parent->scale[k]) + position[k];
    float g[16];
    parent->GetGlobalMatrix(g);
    TransformPoint(g, q, q);
    const VRBone* top = TopBone();
    // The root's rotation is applied only when the top bone is the root.
    if (top->IsRoot()) TransformPoint(top->rotation, q, q);
    VectorCopy(out, q);
}

bool VRBone::WorldToParentFrame(const float* p, float* out) const {
    float q[3] = {p[0], p[1], p[2]};
    const VRBone* top = TopBone();
    float inverse[16];
    if (top->IsRoot()) {
        // The root's rotation is undone first, then the parent's global matrix: the reverse order
        // of LocalToWorld.
        if (!MatrixInverse4GaussJordan(top->rotation, inverse)) return false;
        TransformPoint(inverse, q, q);
    }
    float g[16];
    // The parent is not checked here; both public callers return early without one.
    parent->GetGlobalMatrix(g);
    if (!MatrixInverse4GaussJordan(g, inverse)) return false;
    TransformPoint(inverse, q, out);
    return true;
}

void VRBone::WorldToLocal(const float* p, float* out) const {
    if (!parent) return;
    float q[3];
    if (!WorldToParentFrame(p, q)) return;
    // Reverses LocalToWorld's first step: subtract the position, then multiply by the parent's
    // scale.
    for (int k = 0; k < 3; ++k) out[k] = (q[k] - position[k]) * ScaleOrOne(parent->scale[k]);
}

void VRBone::WorldToParent(const float* p, float* out) const {
    if (!parent) return;
    WorldToParentFrame(p, out);
}

// --- Skinning ----------------------------------------------------------------

void VRBone::ComputeInverseBindMatrices() {
    BoneMatrixStack stack;
    // Each reached bone stores the inverse of its walk matrix, so this runs with the skeleton in
    // its bind pose.
    MatrixWalk(stack, &VRBone::StoreInverseBind);
}

void VRBone::UpdateSkinMatrices() {
    BoneMatrixStack stack;
    // In the bind pose each skin matrix comes out as identity.
    MatrixWalk(stack, &VRBone::StoreSkinMatrix);
}

void VRBone::MatrixWalk(BoneMatrixStack& stack, void (VRBone::*visit)(const float* current)) {
    // Checked before Push, so an ending bone leaves the stack as it found it.
    if (EndsWalk()) return;
    stack.Push();
    // The root adds no transform, matching GetGlobalMatrix, which also leaves it out.
    if (!IsRoot()) {
        float l[16];
        LocalTransform(l);
        stack.Multiply(l);
    }
    (this->*visit)(stack.Top());
    for (VRBone* child : childBones)
        if (child) child->MatrixWalk(stack, visit);
    // Pop returns the parent's matrix to the top for the next sibling.
    stack.Pop();
}

void VRBone::StoreInverseBind(const float* current) {
    // The root keeps the inverse it already holds.
    if (IsRoot()) return;
    // A singular bind pose keeps the previous inverse.
    if (!MatrixInverse4GaussJordan(current, inverseBindMatrix)) ReportWarning("Error during InvertMatrix:", name);
}

void VRBone::StoreSkinMatrix(const float* current) {
    float s[16];
    MatrixProduct4(s, current, inverseBindMatrix);
    // Bitwise, so that a matrix holding NaN does not count as changed on
    // every frame.
    skinMatrixChanged = std::memcmp(s, skinMatrix, sizeof s) != 0;
    if (skinMatrixChanged) std::memcpy(skinMatrix, s, sizeof s);
}
