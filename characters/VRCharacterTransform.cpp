// Component matrices through the tree, conversions between world and
// component frames, the transform setters and getters, the world box and
// the size normalisation.
#include <cmath>
#include <cstring>

#include "characters/VRCharacter.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/MatrixStack.h"

namespace {

// The inverse of m into out; false when singular.
bool Inverse(const float* m, float* out) {
    float scratch[16];
    // MatrixInverse4 is handed a copy rather than m itself. A return of 0 from it counts as
    // success.
    std::memcpy(scratch, m, sizeof scratch);
    return MatrixInverse4(scratch, out) == 0;
}

// T . R of a node, without its scale.
void TranslationRotation(const VRObj& node, float* out) {
    // Translation first, then rotation: a point is rotated and then moved by the position. Scale
    // and pivot are left out, which is the frame the root's pivot is set and read in.
    MatrixStack stack;
    stack.Translate(node.position[0], node.position[1], node.position[2]);
    stack.Multiply(node.rotation);
    stack.ReadInto(out);
}

}  // namespace

// Fills chain with i's ancestors, from the parent up to the topmost component, with the root left
// out. For parents {-1,0,1}, the chain of 2 is {1,0}. The chain is empty when the parent is -1 or
// out of range.
void VRCharacter::ParentChain(int32_t i, std::vector<int32_t>& chain) const {
    chain.clear();
    const int32_t n = Components();
    int32_t p = parents[size_t(i)];
    // A chain longer than the components is a cycle: it ends there.
    while (p >= 0 && p < n && int32_t(chain.size()) < n) {
        chain.push_back(p);
        p = parents[size_t(p)];
    }
}

// The root's local matrix comes first, then the ancestors' matrices from the topmost down (chain
// reversed). For parents {-1,0,1} and i=2, the product is root·L0·L1. The result maps a point in
// i's parent frame to world; i's own local matrix is not in it.
void VRCharacter::ParentMatrix(int32_t i, float* out) const {
    std::vector<int32_t> chain;
    ParentChain(i, chain);
    MatrixStack stack;
    float local[16];
    root->LocalMatrix(local);
    stack.Multiply(local);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        components[size_t(*it)].LocalMatrix(local);
        stack.Multiply(local);
    }
    stack.ReadInto(out);
}

// The parent matrix is multiplied by i's own translation and rotation, then by its scale unless
// noScale is set. These are built from position, rotation and scale directly rather than from
// LocalMatrix.
void VRCharacter::AbsMatrix(int32_t i, float* out, bool noScale) const {
    const VRObj& node = components[size_t(i)];
    MatrixStack stack;
    float m[16];
    ParentMatrix(i, m);
    stack.Load(m);
    stack.Translate(node.position[0], node.position[1], node.position[2]);
    stack.Multiply(node.rotation);
    if (!noScale) stack.Scale(node.scale[0], node.scale[1], node.scale[2]);
    stack.ReadInto(out);
}

float VRCharacter::ComponentGetParentMatrix(int32_t i, float* out) const {
    // An invalid i gives -1 and leaves out untouched; so do the two getters below.
    if (!Valid(i)) return -1.0f;
    ParentMatrix(i, out);
    return 0.0f;
}

float VRCharacter::ComponentGetAbsMatrix(int32_t i, float* out, uint8_t noScale) const {
    if (!Valid(i)) return -1.0f;
    AbsMatrix(i, out, noScale != 0);
    return 0.0f;
}

float VRCharacter::ComponentGetLocalMatrix(int32_t i, float* out) const {
    if (!Valid(i)) return -1.0f;
    components[size_t(i)].LocalMatrix(out);
    return 0.0f;
}

// point is taken in i's parent frame, the same frame that i's position is given in.
int32_t VRCharacter::ParentToWorld(int32_t i, const float* point, float* out) const {
    if (!Valid(i)) return -1;
    float m[16];
    ParentMatrix(i, m);
    MatrixTransformPoint(m, point, out);
    return 0;
}

int32_t VRCharacter::WorldToParent(int32_t i, const float* point, float* out) const {
    if (!Valid(i)) return -1;
    float m[16], inverse[16];
    ParentMatrix(i, m);
    // A singular parent matrix gives -1 and leaves out untouched.
    if (!Inverse(m, inverse)) return -1;
    MatrixTransformPoint(inverse, point, out);
    return 0;
}

int32_t VRCharacter::WorldToParentDirection(int32_t i, const float* vector, float* out) const {
    if (!Valid(i)) return -1;
    float m[16], inverse[16];
    ParentMatrix(i, m);
    if (!Inverse(m, inverse)) return -1;
    float p[3];
    MatrixTransformPoint(inverse, vector, p);
    // Elements 12 to 14 hold the translation. Subtracting them from the transformed vector removes
    // the offset, so only the linear part acts on a direction.
    for (int k = 0; k < 3; ++k) out[k] = p[k] - inverse[12 + k];
    return 0;
}

// noScale drops only i's own scale; the ancestors' and the root's scales still apply.
int32_t VRCharacter::WorldToLocal(int32_t i, const float* point, float* out, uint8_t noScale) const {
    if (!Valid(i)) return -1;
    float m[16], inverse[16];
    AbsMatrix(i, m, noScale != 0);
    if (!Inverse(m, inverse)) return -1;
    MatrixTransformPoint(inverse, point, out);
    return 0;
}

int32_t VRCharacter::LocalToWorld(int32_t i, const float* point, float* out, uint8_t noScale) const {
    if (!Valid(i)) return -1;
    float m[16];
    AbsMatrix(i, m, noScale != 0);
    MatrixTransformPoint(m, point, out);
    return 0;
}

int32_t VRCharacter::ComponentSetPosition(int32_t i, float x, float y, float z) {
    if (!Valid(i)) return -1;
    components[size_t(i)].SetPosition(x, y, z);
    return 0;
}

int32_t VRCharacter::ComponentGetPosition(int32_t i, float* out) const {
    if (!Valid(i)) return -1;
    components[size_t(i)].GetPosition(out);
    return 0;
}

int32_t VRCharacter::ComponentTranslate(int32_t i, float x, float y, float z) {
    if (!Valid(i)) return -1;
    components[size_t(i)].Translate(x, y, z);
    return 0;
}

int32_t VRCharacter::ComponentSetRotation(int32_t i, float angle, float x, float y, float z) {
    if (!Valid(i)) return -1;
    components[size_t(i)].SetRotation(angle, x, y, z);
    return 0;
}

int32_t VRCharacter::ComponentRotate(int32_t i, float angle, float x, float y, float z) {
    if (!Valid(i)) return -1;
    components[size_t(i)].Rotate(angle, x, y, z);
    return 0;
}

// The world axis is turned into a direction in the parent frame; it is not normalised here. An
// invalid i, or a singular parent matrix, is caught by WorldToParentDirection.
int32_t VRCharacter::ComponentRotateABS(int32_t i, float angle, float x, float y, float z) {
    const float axis[3] = {x, y, z};
    float local[3];
    if (WorldToParentDirection(i, axis, local) != 0) return -1;
    components[size_t(i)].RotateABS(angle, local[0], local[1], local[2]);
    return 0;
}

int32_t VRCharacter::ComponentSetPivotPoint(int32_t i, float x, float y, float z) {
    if (!Valid(i)) return -1;
    components[size_t(i)].SetPivotPoint(x, y, z);
    return 0;
}

int32_t VRCharacter::ComponentGetPivotPoint(int32_t i, float* out) const {
    if (!Valid(i)) return -1;
    components[size_t(i)].GetPivotPoint(out);
    return 0;
}

// The world point goes through the inverse parent matrix, so that the component's origin lands on
// it. Gives -1 for an invalid i or a singular parent matrix.
int32_t VRCharacter::ComponentSetPositionABS(int32_t i, float x, float y, float z) {
    const float world[3] = {x, y, z};
    float p[3];
    if (WorldToParent(i, world, p) != 0) return -1;
    components[size_t(i)].SetPosition(p);
    return 0;
}

// (x,y,z) is converted by WorldToParent, and the result is added to the component's position.
int32_t VRCharacter::ComponentTranslateABS(int32_t i, float x, float y, float z) {
    const float world[3] = {x, y, z};
    float v[3];
    if (WorldToParent(i, world, v) != 0) return -1;
    components[size_t(i)].Translate(v[0], v[1], v[2]);
    return 0;
}

int32_t VRCharacter::ComponentGetPositionABS(int32_t i, float* out) const {
    if (!Valid(i)) return -1;
    return ParentToWorld(i, components[size_t(i)].position, out);
}

// The pivot is read in i's own frame without i's scale (noScale 1), the same frame that
// ComponentSetPivotPointABS writes it in.
int32_t VRCharacter::ComponentGetPivotPointABS(int32_t i, float* out) const {
    if (!Valid(i)) return -1;
    return LocalToWorld(i, components[size_t(i)].pivot, out, 1);
}

// Mirrors ComponentGetPivotPointABS: with a non-singular matrix, setting a world pivot and then
// reading it gives the same point back.
int32_t VRCharacter::ComponentSetPivotPointABS(int32_t i, float x, float y, float z) {
    const float world[3] = {x, y, z};
    float p[3];
    if (WorldToLocal(i, world, p, 1) != 0) return -1;
    components[size_t(i)].SetPivotPoint(p[0], p[1], p[2]);
    return 0;
}

// Multiplies i's scale by every ancestor's scale, axis by axis. For example, a scale of 2 under a
// parent scaled 3 gives 6. The root's scale and any rotation are not included.
int32_t VRCharacter::ComponentGetAbsScaling(int32_t i, float* out) const {
    if (!Valid(i)) return -1;
    std::memcpy(out, components[size_t(i)].scale, 3 * sizeof(float));
    std::vector<int32_t> chain;
    ParentChain(i, chain);
    for (int32_t p : chain)
        for (int k = 0; k < 3; ++k) out[k] *= components[size_t(p)].scale[k];
    return 0;
}

// The centre of the mesh's box, taken in the component's scaled local frame, is carried to world.
// Gives -1 when LinkedMesh finds no mesh.
int32_t VRCharacter::ComponentGetBBoxCenterABS(int32_t i, float* out) const {
    const VRNewMesh* mesh = LinkedMesh(i);
    if (!mesh) return -1;
    float centre[3];
    mesh->box.Centre(centre);
    return LocalToWorld(i, centre, out, 0);
}

// --- The root ------------------------------------------------------------------

void VRCharacter::SetPosition(float x, float y, float z) { root->SetPosition(x, y, z); }

// The character-wide transforms act on the root node, under which every component without a parent
// hangs.
void VRCharacter::Translate(float x, float y, float z) { root->Translate(x, y, z); }

void VRCharacter::SetScale(float x, float y, float z) { root->SetScale(x, y, z); }

void VRCharacter::SetRotation(float angle, float x, float y, float z) { root->SetRotation(angle, x, y, z); }

void VRCharacter::Rotate(float angle, float x, float y, float z) { root->Rotate(angle, x, y, z); }

void VRCharacter::RotateABS(float angle, float x, float y, float z) { root->RotateABS(angle, x, y, z); }

void VRCharacter::GetPosition(float* out) const { root->GetPosition(out); }

// The world point is brought into the root's frame through the inverse of the root's T·R only,
// without its scale.
int32_t VRCharacter::SetPivotPointABS(float x, float y, float z) {
    float m[16], inverse[16];
    TranslationRotation(*root, m);
    if (!Inverse(m, inverse)) return -1;
    const float world[3] = {x, y, z};
    float p[3];
    MatrixTransformPoint(inverse, world, p);
    root->SetPivotPoint(p[0], p[1], p[2]);
    return 0;
}

// The inverse of SetPivotPointABS: the root's pivot is carried back to world through the root's
// T·R.
void VRCharacter::GetPivotPointABS(float* out) const {
    float m[16];
    TranslationRotation(*root, m);
    MatrixTransformPoint(m, root->pivot, out);
}

void VRCharacter::SetRootPivotPoint(float x, float y, float z) { root->SetPivotPoint(x, y, z); }

// All eight corners are transformed: bit 0 picks x, bit 1 picks y and bit 2 picks z. For example,
// corner 5 (binary 101) is (max x, min y, max z). Using every corner keeps a rotated box enclosed.
void VRCharacter::GrowWorldBox(const VRBoundingBox& box, const float* m, float* min, float* max) {
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) ? box.max[0] : box.min[0], (corner & 2) ? box.max[1] : box.min[1],
                            (corner & 4) ? box.max[2] : box.min[2]};
        float w[3];
        MatrixTransformPoint(m, p, w);
        for (int k = 0; k < 3; ++k) {
            if (w[k] < min[k]) min[k] = w[k];
            if (w[k] > max[k]) max[k] = w[k];
        }
    }
}

void VRCharacter::GetBoundingBox(float* out) const {
    // With no mesh that has vertices, the result stays at max -10000 and min 10000.
    float max[3] = {-10000, -10000, -10000};
    float min[3] = {10000, 10000, 10000};
    for (int32_t i = 0; i < Components(); ++i) {
        const VRNewMesh* mesh = LinkedMesh(i);
        if (!mesh || mesh->vertexCount <= 0) continue;
        float m[16];
        AbsMatrix(i, m, false);
        GrowWorldBox(mesh->box, m, min, max);
    }
    // out holds the maximum first (0 to 2), then the minimum (3 to 5).
    std::memcpy(out, max, sizeof max);
    std::memcpy(out + 3, min, sizeof min);
}

// Extents are divided by rootScale, which removes the root's scale from a box measured in world.
// For min (0,0,0), max (4,2,2), rootScale 1 and size 2, largest is 4, so scale is 0.5 and pivot is
// (0.5,0.25,0.25).
bool VRCharacter::NormalizeBox(const float* min, const float* max, float rootScale, float size, float* scale,
                               float* pivot) {
    float centre[3], extents[3];
    for (int k = 0; k < 3; ++k) {
        centre[k] = (min[k] + max[k]) / 2;
        extents[k] = (max[k] - min[k]) / rootScale;
    }
    float largest = extents[0];
    if (extents[1] > largest) largest = extents[1];
    if (extents[2] > largest) largest = extents[2];
    // A point or empty box, or a root x scale of 0, has no size to scale.
    if (!(largest > 0.0f) || !std::isfinite(largest)) {
        ReportError("Cannot normalize character", nullptr);
        return false;
    }
    *scale = size / largest;
    for (int k = 0; k < 3; ++k) pivot[k] = centre[k] / largest;
    return true;
}

float VRCharacter::Normalize(float size) {
    float box[6];
    GetBoundingBox(box);
    float s = 0.0f, pivot[3];
    // box+3 is the minimum and box is the maximum. Only the root's x scale is used. On failure, -1
    // is returned and the root is left unchanged.
    if (!NormalizeBox(box + 3, box, root->scale[0], size, &s, pivot)) return -1.0f;
    root->SetScale(s, s, s);
    SetRootPivotPoint(pivot[0], pivot[1], pivot[2]);
    return s;
}
