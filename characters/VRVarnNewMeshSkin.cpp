#include "characters/VRVarnNewMeshSkin.h"

#include <algorithm>

#include "characters/VRBoneMesh.h"

VRVarnNewMeshSkin::VRVarnNewMeshSkin(VRBoneMesh* mesh, int32_t bones, int32_t vertices)
    : influences(size_t(std::max(vertices, 0))), skinMesh(mesh), boneEnabled(size_t(std::max(bones, 0)), 1) {}

namespace {

// The first 3 V values of `from`, zeros where it holds fewer.
void CopyPerVertex(const std::vector<float>& from, int32_t vertices, std::vector<float>& to) {
    const size_t n = size_t(std::max(vertices, 0)) * 3;
    to.assign(n, 0.0f);
    std::copy_n(from.begin(), std::min(n, from.size()), to.begin());
}

}  // namespace

void VRVarnNewMeshSkin::CaptureRestPositions() {
    if (skinMesh) CopyPerVertex(skinMesh->positions, skinMesh->vertexCount, restPositions);
}

void VRVarnNewMeshSkin::CaptureRestNormals() {
    if (skinMesh) CopyPerVertex(skinMesh->vertexNormals, skinMesh->vertexCount, restNormals);
}

void VRVarnNewMeshSkin::BuildGroupMembership() {
    groupVertices.clear();
    if (!skinMesh) return;
    const VRBoneMesh& m = *skinMesh;
    const size_t indexes = HeldEntries(m.triangleCount, m.triangles.size(), 3) * 3;
    for (const VRMeshSubset& s : m.subsets) {
        std::vector<int32_t> members;
        const int64_t first = s.firstIndex;
        const int64_t end = first + int64_t{std::max(s.triangleCount, 0)} * 3;
        for (int64_t k = std::max<int64_t>(first, 0); k < end && size_t(k) < indexes; ++k) {
            const int32_t v = m.triangles[size_t(k)];
            if (v >= 0 && v < m.vertexCount) members.push_back(v);
        }
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
        groupVertices.push_back(std::move(members));
    }
}

void VRVarnNewMeshSkin::ResetGroups(int32_t groups) {
    const size_t g = size_t(std::max(groups, 0));
    groupListValid.assign(g, 0);
    groupBones.assign(g, {});
}

void VRVarnNewMeshSkin::InvalidateGroups() { std::fill(groupListValid.begin(), groupListValid.end(), 0); }
