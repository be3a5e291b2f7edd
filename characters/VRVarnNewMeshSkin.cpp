/*
 * Keeps a rest copy of a skin mesh and the bone weights of each vertex, and rewrites the mesh's
 * positions and normals from them. The capture and membership calls fill the rest arrays and each
 * subset's sorted vertex list. BuildGroupBoneFlags then derives, per group, the carrier bones that
 * move it. DeformGroup checks those bones against each bone's skinMatrixChanged flag, so that only
 * groups whose bones moved are blended again. Spherify blends a group's triangles again, bulges
 * those bound to one bone around a point on it, and renormalises the normals it touched.
 */
#include "characters/VRVarnNewMeshSkin.h"

#include <algorithm>
#include <cmath>

#include "characters/AvatarMath.h"
#include "characters/VRBone.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"

// Negative counts give empty arrays. Every bone starts enabled (1), and each vertex starts with an
// influence record whose count is zero.
VRVarnNewMeshSkin::VRVarnNewMeshSkin(VRBoneMesh* mesh, int32_t bones, int32_t vertices)
    : influences(size_t(std::max(vertices, 0))), skinMesh(mesh), boneEnabled(size_t(std::max(bones, 0)), 1) {}

namespace {

// The first 3 V values of `from`, zeros where it holds fewer.
void CopyPerVertex(const std::vector<float>& from, int32_t vertices, std::vector<float>& to) {
    // For example, 2 vertices and a 4-entry source: n is 6, four values are copied and the last
    // two stay 0.
    const size_t n = size_t(std::max(vertices, 0)) * 3;
    to.assign(n, 0.0f);
    std::copy_n(from.begin(), std::min(n, from.size()), to.begin());
}

}  // namespace

void VRVarnNewMeshSkin::CaptureRestPositions() {
    // Without a skin mesh nothing happens, and the rest arrays keep what they held.
    if (skinMesh) CopyPerVertex(skinMesh->positions, skinMesh->vertexCount, restPositions);
}

void VRVarnNewMeshSkin::CaptureRestNormals() {
    if (skinMesh) CopyPerVertex(skinMesh->vertexNormals, skinMesh->vertexCount, restNormals);
}

void VRVarnNewMeshSkin::BuildGroupMembership() {
    groupVertices.clear();
    if (!skinMesh) return;
    const VRBoneMesh& m = *skinMesh;
    // The number of index entries the triangle array holds, so a subset reaching past it is cut
    // short.
    const size_t indexes = HeldEntries(m.triangleCount, m.triangles.size(), 3) * 3;
    for (const VRMeshSubset& s : m.subsets) {
        std::vector<int32_t> members;
        const int64_t first = s.firstIndex;
        const int64_t end = first + int64_t{std::max(s.triangleCount, 0)} * 3;
        // A negative start is clamped to 0, and an index counts only when it names a vertex from 0
        // up to below vertexCount.
        for (int64_t k = std::max<int64_t>(first, 0); k < end && size_t(k) < indexes; ++k) {
            const int32_t v = m.triangles[size_t(k)];
            if (v >= 0 && v < m.vertexCount) members.push_back(v);
        }
        // Sorting and then unique leaves each vertex once, however many triangles share it.
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
        groupVertices.push_back(std::move(members));
    }
}

void VRVarnNewMeshSkin::ResetGroups(int32_t groups) {
    const size_t g = size_t(std::max(groups, 0));
    // Every list starts invalid, so the first deformed draw of each group records its list.
    groupListValid.assign(g, 0);
    groupBones.assign(g, {});
}

// --- Bones --------------------------------------------------------------------------

VRBoneOwner* VRVarnNewMeshSkin::Bones() const { return skinMesh ? skinMesh->owner : nullptr; }

bool VRVarnNewMeshSkin::Carrier(int32_t b, const VRBone*& carrier) const {
    VRBoneOwner* owner = Bones();
    const VRBone* bone = owner ? owner->GetBone(b) : nullptr;
    if (!bone) return false;
    const int32_t r = bone->carrierIndex;
    // The root carrier reports success with a null carrier, which Blend treats as the identity.
    if (r == kBoneIndexRoot) {
        carrier = nullptr;
        return true;
    }
    // A carrier index the owner does not hold yields false, as does a bone the owner does not
    // hold.
    carrier = owner->GetBone(r);
    return carrier != nullptr;
}

void VRVarnNewMeshSkin::BuildGroupBoneFlags(int32_t g) {
    if (!ValidGroup(g)) return;
    // groupBones grows to match groupVertices when ResetGroups made fewer rows; it is never shrunk
    // here.
    if (groupBones.size() < groupVertices.size()) groupBones.resize(groupVertices.size());
    std::vector<int32_t>& row = groupBones[size_t(g)];
    row.clear();
    for (int32_t v : groupVertices[size_t(g)]) {
        if (size_t(v) >= influences.size()) continue;
        const VertexInfluences& record = influences[size_t(v)];
        for (int k = 0; k < std::min<int>(record.count, kMaxSkinInfluences); ++k) {
            const SkinInfluence& e = record.entries[k];
            const VRBone* carrier = nullptr;
            // Root-carried bones are skipped because their carrier is null. A group moved only by
            // the root therefore has an empty list, and DeformGroup skips it unless force is set.
            if (e.weight > 0.0f && Carrier(e.bone, carrier) && carrier) row.push_back(carrier->index);
        }
    }
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
}

void VRVarnNewMeshSkin::RebuildGroupBones() {
    for (int32_t g = 0; g < int32_t(groupVertices.size()); ++g) BuildGroupBoneFlags(g);
    rebuild = 0;
}

void VRVarnNewMeshSkin::InvalidateGroups() { std::fill(groupListValid.begin(), groupListValid.end(), 0); }

// --- Deformation ----------------------------------------------------------------------

bool VRVarnNewMeshSkin::ValidVertex(int32_t v) const {
    if (!skinMesh || v < 0 || v >= skinMesh->vertexCount) return false;
    // The entry at v*3+2 must exist in both the current and the rest positions, and v must have an
    // influence record, before Blend reads the vertex or a write at v*3 is made.
    const size_t end = size_t(v) * 3 + 3;
    return end <= skinMesh->positions.size() && end <= restPositions.size() && size_t(v) < influences.size();
}

bool VRVarnNewMeshSkin::Frozen(int32_t v) const {
    if (size_t(v) >= influences.size()) return false;
    const VertexInfluences& record = influences[size_t(v)];
    for (int k = 0; k < std::min<int>(record.count, kMaxSkinInfluences); ++k) {
        const SkinInfluence& e = record.entries[k];
        // Zero and negative weights never freeze a vertex, nor do bone numbers outside
        // boneEnabled.
        if (e.weight > 0.0f && e.bone >= 0 && size_t(e.bone) < boneEnabled.size() && !boneEnabled[size_t(e.bone)])
            return true;
    }
    return false;
}

bool VRVarnNewMeshSkin::Blend(int32_t v, float* p, float* n) const {
    const float* rest = &restPositions[size_t(v) * 3];
    const size_t at = size_t(v) * 3;
    const float zero[3] = {0, 0, 0};
    // A vertex without a rest normal blends from a zero normal.
    const float* restNormal = at + 3 <= restNormals.size() ? &restNormals[at] : zero;
    p[0] = p[1] = p[2] = n[0] = n[1] = n[2] = 0.0f;
    bool contributed = false;
    const VertexInfluences& record = influences[size_t(v)];
    for (int k = 0; k < std::min<int>(record.count, kMaxSkinInfluences); ++k) {
        const SkinInfluence& e = record.entries[k];
        const VRBone* carrier = nullptr;
        // Weights that are zero, negative or NaN fail this test, as do bones without a usable
        // carrier. Their share is dropped, not spread over the others, so weights that do not sum
        // to 1 scale the result.
        if (!(e.weight > 0.0f) || !Carrier(e.bone, carrier)) continue;
        const float w = e.weight;
        contributed = true;
        if (!carrier) {
            for (int c = 0; c < 3; ++c) {
                p[c] += w * rest[c];
                n[c] += w * restNormal[c];
            }
            continue;
        }
        // S is read column-major: S[c], S[4+c] and S[8+c] form row c of the linear part, and
        // S[12+c] is the translation. The normal gets no translation.
        const float* S = carrier->skinMatrix;
        for (int c = 0; c < 3; ++c) {
            p[c] += w * (S[c] * rest[0] + S[4 + c] * rest[1] + S[8 + c] * rest[2] + S[12 + c]);
            n[c] += w * (S[c] * restNormal[0] + S[4 + c] * restNormal[1] + S[8 + c] * restNormal[2]);
        }
    }
    return contributed;
}

int32_t VRVarnNewMeshSkin::DeformGroup(int32_t g) {
    // It also returns 2 for a missing mesh or a group out of range.
    if (!skinMesh || !ValidGroup(g)) return 2;
    VRBoneOwner* owner = Bones();
    // Only ordinary bones whose skin matrix changed count as moved. The flag is read from the
    // owner's bone and is not reset here.
    auto moved = [owner](int32_t r) {
        const VRBone* bone = owner ? owner->GetBone(r) : nullptr;
        return bone && bone->kind == kBoneOrdinary && bone->skinMatrixChanged;
    };
    if (!force) {
        // A group without a bone row reads as an empty list and so is skipped.
        const std::vector<int32_t>& bones = size_t(g) < groupBones.size() ? groupBones[size_t(g)] : std::vector<int32_t>{};
        if (std::none_of(bones.begin(), bones.end(), moved)) return 2;
    }
    std::vector<float>& positions = skinMesh->positions;
    std::vector<float>& normals = skinMesh->vertexNormals;
    bool processed = false;
    for (int32_t v : groupVertices[size_t(g)]) {
        if (!ValidVertex(v)) continue;
        if (!force) {
            // Only vertices that one of the moved bones weighs on.
            const VertexInfluences& record = influences[size_t(v)];
            bool touched = false;
            // Unlike the group bone list, this test does not require a positive weight.
            for (int k = 0; k < std::min<int>(record.count, kMaxSkinInfluences) && !touched; ++k) {
                const VRBone* carrier = nullptr;
                touched = Carrier(record.entries[k].bone, carrier) && carrier && moved(carrier->index);
            }
            if (!touched) continue;
        }
        // A vertex counts as processed even when it is then frozen or no weight contributes, so
        // the result can be 1 with nothing written.
        processed = true;
        if (Frozen(v)) continue;
        float p[3], n[3];
        if (!Blend(v, p, n)) continue;
        const size_t at = size_t(v) * 3;
        std::copy(p, p + 3, &positions[at]);
        // The normal is written only where the mesh holds one, and it is not normalised here.
        if (at + 3 <= normals.size()) std::copy(n, n + 3, &normals[at]);
    }
    return processed ? 1 : 2;
}

void VRVarnNewMeshSkin::DeformAll() {
    // The return values are dropped. With force clear, only groups whose bones moved change.
    for (int32_t g = 0; g < int32_t(groupVertices.size()); ++g) DeformGroup(g);
}

// --- Spherify ----------------------------------------------------------------------------

void VRVarnNewMeshSkin::Spherify(int32_t k, float t, float dmax, float radius) {
    // Every group is visited; SpherifyGroup itself bulges only the triangles tied to bone k.
    for (int32_t g = 0; g < int32_t(groupVertices.size()); ++g) SpherifyGroup(k, g, t, dmax, radius);
}

void VRVarnNewMeshSkin::SpherifyCentre(int32_t k, float t, float* centre) const {
    VRBoneOwner* owner = Bones();
    const VRBone* bone = owner ? owner->GetBone(k) : nullptr;
    float max[3] = {0, 0, 0}, min[3] = {0, 0, 0};
    if (bone && bone->mesh) bone->mesh->GetBoundingBox(max, min);
    // Example: a box whose x runs from 0 to 2, with t 0.25, gives local x 0.5, and y and z are the
    // box midpoints. Without the bone or its mesh the box stays all zero, so the centre is the
    // bone's origin, or the skin's origin when there is no bone.
    const float local[3] = {(1.0f - t) * min[0] + t * max[0], (min[1] + max[1]) / 2, (min[2] + max[2]) / 2};
    float m[16];
    if (bone)
        bone->GetGlobalMatrix(m);
    else
        MatrixIdentity4(m);
    TransformPoint(m, local, centre);
}

void VRVarnNewMeshSkin::SpherifyGroup(int32_t k, int32_t g, float t, float dmax, float radius) {
    // The group must also have a subset in the mesh, because its triangle range comes from there.
    if (!ValidGroup(g) || !skinMesh || g >= skinMesh->SubsetCount()) return;
    VRBoneMesh& mesh = *skinMesh;
    float centre[3];
    SpherifyCentre(k, t, centre);
    const VRMeshSubset& s = mesh.subsets[size_t(g)];
    const size_t held = HeldEntries(mesh.triangleCount, mesh.triangles.size(), 3) * 3;
    // A negative first index becomes held, so count is 0 and the group is skipped.
    const size_t first = s.firstIndex >= 0 ? size_t(s.firstIndex) : held;
    const size_t count = first < held ? HeldEntries(s.triangleCount, held - first, 3) : 0;
    std::vector<float>& normals = mesh.vertexNormals;
    auto normal = [&normals](int32_t v) { return size_t(v) * 3 + 3 <= normals.size() ? &normals[size_t(v) * 3] : nullptr; };
    std::vector<size_t> marked;
    // changed is never reset between triangles. After the first triangle touched by a moved bone,
    // every later triangle of the group has its face normal added.
    bool changed = false;  // once set, for the rest of the group
    for (size_t tri = 0; tri < count; ++tri) {
        const int32_t* corner = &mesh.triangles[first + tri * 3];
        if (!ValidVertex(corner[0]) || !ValidVertex(corner[1]) || !ValidVertex(corner[2])) continue;
        float p[3][3];
        bool named = false;
        for (int c = 0; c < 3; ++c) {
            const int32_t v = corner[c];
            float n[3];
            // A vertex with no contributing weight keeps its current position.
            if (!Blend(v, p[c], n)) std::copy_n(&mesh.positions[size_t(v) * 3], 3, p[c]);
            const VertexInfluences& record = influences[size_t(v)];
            for (int e = 0; e < std::min<int>(record.count, kMaxSkinInfluences); ++e) {
                const VRBone* carrier = nullptr;
                if (!Carrier(record.entries[e].bone, carrier)) continue;
                const int32_t r = carrier ? carrier->index : kBoneIndexRoot;
                if (r == k) named = true;
                // named is per triangle: one corner bound to bone k makes all three corners bulge.
                if (carrier && carrier->skinMatrixChanged) changed = true;
            }
        }
        for (int c = 0; c < 3; ++c) {
            if (named) SpherifyVertex(p[c], centre, radius, dmax);
            // The corners of every valid triangle are written back, bulged or not, so the group is
            // left in its blended shape. A vertex shared by several triangles is rewritten once
            // for each of them.
            std::copy_n(p[c], 3, &mesh.positions[size_t(corner[c]) * 3]);
        }
        if (!named && !changed) continue;
        float face[3];
        // The face normal is added to whatever each corner's normal already held; the blended
        // normals n are discarded.
        TriangleNormal(p[0], p[1], p[2], face);
        for (int c = 0; c < 3; ++c)
            if (float* n = normal(corner[c]))
                for (int a = 0; a < 3; ++a) n[a] += face[a];
        marked.push_back(tri);
    }
    // Normalisation waits until every marked face has added its share. A corner of several marked
    // triangles is normalised more than once, which leaves a unit normal unchanged.
    for (size_t tri : marked)
        for (int c = 0; c < 3; ++c)
            if (float* n = normal(mesh.triangles[first + tri * 3 + size_t(c)])) Normalize(n);
}

void VRVarnNewMeshSkin::SpherifyVertex(float* p, const float* centre, float radius, float dmax) {
    float d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    // A point lying on the centre is given the direction (1,1,1), so that l is not zero.
    if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) d[0] = d[1] = d[2] = 1.0f;
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Points farther than dmax are left alone; the test uses the true distance.
    if (l > dmax) return;
    for (int c = 0; c < 3; ++c) {
        const float sign = d[c] < 0.0f ? -1.0f : 1.0f;
        // On each axis the point moves a tenth of the gap between |d| and that axis's share of the
        // radius. Example: centre 0, p (2,0,0), radius 1. Then l is 2, and x becomes 2 + 0.1 × (1
        // − 2) = 1.9.
        p[c] = centre[c] + d[c] + 0.1f * sign * (std::fabs(d[c] * radius / l) - std::fabs(d[c]));
    }
}

void VRVarnNewMeshSkin::Normalize(float* normal) {
    const float l = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    // An exact zero length leaves the vector as it was.
    if (l == 0.0f) {
        ReportWarning(kSkinZeroNormalWarning, nullptr);
        return;
    }
    for (int c = 0; c < 3; ++c) normal[c] /= l;
}
