// The components' oriented boxes, their drawing, and the box and segment
// collision tests.
#include <GL/gl.h>

#include <cfloat>
#include <cstring>

#include "characters/VRCharacter.h"
#include "scene/EngineMath.h"
#include "scene/MatrixStack.h"

namespace {

// The node's mesh as a character mesh with vertices, or null.
VRNewMesh* MeshWithVertices(const VRObj& node) {
    // dynamic_cast gives null when the node's mesh is some other mesh type, so only character
    // meshes with at least one vertex count here; an empty mesh is treated as having no box.
    VRNewMesh* mesh = node.newMesh ? dynamic_cast<VRNewMesh*>(node.newMesh) : nullptr;
    return mesh && mesh->vertexCount > 0 ? mesh : nullptr;
}

void DrawMeshBoxes(VRObj& node) {
    // Each call multiplies the node's local matrix onto its parent's on the GL stack, so every box
    // is drawn where its node sits; the push and pop keep one sibling's matrix from reaching the
    // next.
    glPushMatrix();
    float local[16];
    node.LocalMatrix(local);
    glMultMatrixf(local);
    if (VRNewMesh* mesh = MeshWithVertices(node)) mesh->DrawBoundingBox(mesh->box, 0);
    for (int32_t c = 0; c < node.childCount; ++c)
        if (node.children[c]) DrawMeshBoxes(*node.children[c]);
    glPopMatrix();
}

}  // namespace

void VRCharacter::UpdateOrientedBoxes() {
    if (!root) return;
    // Depth first from the root, each node under its parent's matrix. The
    // node tree has no cycles (nodes refuse them), so the walk ends.
    struct Entry {
        VRObj* node;
        std::array<float, 16> parent;
    };
    std::vector<Entry> pending;
    Entry first{root.get(), {}};
    MatrixIdentity4(first.parent.data());
    pending.push_back(first);
    while (!pending.empty()) {
        // The entry is copied before pop_back, because the pop destroys the element a reference
        // would point to.
        Entry entry = pending.back();
        pending.pop_back();
        MatrixStack stack;
        stack.Load(entry.parent.data());
        float local[16];
        entry.node->LocalMatrix(local);
        stack.Multiply(local);
        const VRObj& node = *entry.node;
        const int32_t id = node.id;
        // Only nodes with vertices and an id inside orientedBoxes are updated; any other box keeps
        // the value it had.
        if (const VRNewMesh* mesh = MeshWithVertices(node))
            if (id >= 0 && id < int32_t(orientedBoxes.size())) orientedBoxes[size_t(id)].Set(mesh->box, stack.Top());
        // Children pushed last first, so they are visited in child order.
        for (int32_t c = node.childCount - 1; c >= 0; --c) {
            if (!node.children[c]) continue;
            Entry child{node.children[c], {}};
            // The child's parent matrix is this node's whole accumulated matrix, parent times
            // local.
            stack.ReadInto(child.parent.data());
            pending.push_back(child);
        }
    }
}

void VRCharacter::DrawBBoxes(uint8_t flag) {
    if (!root) return;
    // Zero draws the axis-aligned mesh boxes through the GL matrices; any other flag first
    // refreshes the oriented boxes.
    if (!flag) {
        DrawMeshBoxes(*root);
        return;
    }
    UpdateOrientedBoxes();
    for (int32_t i = 0; i < Components(); ++i) {
        VRNewMesh* mesh = MeshWithVertices(components[size_t(i)]);
        if (!mesh) continue;
        // A box marked by a collision test is drawn with flag 1, and its mark is then cleared, so
        // a hit shows in only one drawing.
        orientedBoxes[size_t(i)].Draw(mesh->collisionMark ? 1 : 0);
        mesh->collisionMark = 0;
    }
}

int32_t VRCharacter::ComponentDrawBBox(uint8_t flag, int32_t i) {
    if (!Valid(i)) return -1;
    float parent[16], local[16];
    ParentMatrix(i, parent);
    components[size_t(i)].LocalMatrix(local);
    glPushMatrix();
    glMultMatrixf(parent);
    glMultMatrixf(local);
    // Flag 1 passes 0; every other value passes 0x10.
    components[size_t(i)].DrawBoundingBox(flag == 1 ? 0 : 0x10, 0);
    glPopMatrix();
    return 0;
}

// The search stops at the first overlapping component, so only that mesh is marked; when nothing
// overlaps, no mark is set.
bool VRCharacter::IntersectOrientedBox(const VROrientedBox& box) {
    for (int32_t i = 0; i < Components(); ++i) {
        VRNewMesh* mesh = MeshWithVertices(components[size_t(i)]);
        if (!mesh || !orientedBoxes[size_t(i)].Overlaps(box)) continue;
        mesh->collisionMark = 1;
        return true;
    }
    return false;
}

bool VRCharacter::IsCollidingBBox(VRCharacter& other) {
    // Both characters are refreshed first because the tests compare boxes from their last update;
    // on a hit, both the other's component and this character's component are marked.
    UpdateOrientedBoxes();
    other.UpdateOrientedBoxes();
    for (int32_t j = 0; j < other.Components(); ++j) {
        VRNewMesh* mesh = MeshWithVertices(other.components[size_t(j)]);
        if (!mesh || !IntersectOrientedBox(other.orientedBoxes[size_t(j)])) continue;
        mesh->collisionMark = 1;
        return true;
    }
    return false;
}

bool VRCharacter::IsCollidingBBox(VRObj* node) {
    if (!node) return false;
    UpdateOrientedBoxes();
    std::vector<VRObj*> pending{node};
    while (!pending.empty()) {
        VRObj* current = pending.back();
        pending.pop_back();
        if (VRObjNewMesh* mesh = current->newMesh) {
            VRBoundingBox box;
            mesh->GetBoundingBox(box.max, box.min);
            // The node's stored worldMatrix is used as it stands; it is not recomputed here.
            if (IntersectOrientedBox(VROrientedBox(box, current->worldMatrix))) {
                mesh->SetBoxHit();
                return true;
            }
        }
        for (int32_t c = current->childCount - 1; c >= 0; --c)
            if (current->children[c]) pending.push_back(current->children[c]);
    }
    return false;
}

bool VRCharacter::IsColliding(const float* start, const float* end, float* hitPoint, float* hitNormal,
                              int32_t* faceIndex, int32_t* nodeId, uint8_t skipHidden) {
    if (!root) return false;
    // Starting at FLT_MAX lets any hit count as nearest; the local face and id take those results
    // when the caller passes null.
    float nearest = FLT_MAX;
    int32_t face = -1, id = -1;
    if (!root->IntersectSegment(start, end, hitPoint, hitNormal, faceIndex ? faceIndex : &face, nodeId ? nodeId : &id,
                                skipHidden, &nearest))
        return false;
    return true;
}
