#include "meshes/VRMeshFaces.h"

#include <algorithm>
#include <cstring>

#include "meshes/VRNewMesh.h"
#include "scene/EngineMath.h"

VRMeshFaces::VRMeshFaces(const VRNewMesh& mesh)
    : m_mesh(mesh),
      m_vertices(HeldEntries(mesh.vertexCount, mesh.positions.size(), 3)),
      m_triangles(HeldEntries(mesh.triangleCount, mesh.triangles.size(), 3)),
      m_quads(HeldEntries(mesh.quadCount, mesh.quads.size(), 4)) {}

bool VRMeshFaces::Corners(const std::vector<int32_t>& indexes, size_t face, size_t width,
                          const float** corner) const {
    for (size_t k = 0; k < width; ++k) {
        const int32_t v = indexes[face * width + k];
        if (v < 0 || static_cast<size_t>(v) >= m_vertices) return false;
        corner[k] = &m_mesh.positions[static_cast<size_t>(v) * 3];
    }
    return true;
}

bool VRMeshFaces::Triangle(size_t t, const float* corner[3]) const {
    return t < m_triangles && Corners(m_mesh.triangles, t, 3, corner);
}

bool VRMeshFaces::Quad(size_t q, const float* corner[4]) const {
    return q < m_quads && Corners(m_mesh.quads, q, 4, corner);
}

namespace {

void StoredOrComputed(const std::vector<float>& normals, size_t face, const float* const* corner, float* out) {
    if (normals.size() / 3 > face)
        std::memcpy(out, &normals[face * 3], 3 * sizeof(float));
    else
        TriangleNormal(corner[0], corner[1], corner[2], out);
}

}  // namespace

void VRMeshFaces::TriangleNormal(size_t t, const float* const corner[3], float* out) const {
    StoredOrComputed(m_mesh.faceNormals, t, corner, out);
}

void VRMeshFaces::QuadNormal(size_t q, const float* const corner[4], float* out) const {
    StoredOrComputed(m_mesh.quadNormals, q, corner, out);
}

std::vector<VRSubsetFaces> VRMeshFaces::SubsetRanges() const {
    std::vector<VRSubsetFaces> ranges(m_mesh.subsets.size());
    size_t triangle = 0, quad = 0;
    for (size_t k = 0; k < ranges.size(); ++k) {
        const VRMeshSubset& s = m_mesh.subsets[k];
        VRSubsetFaces& r = ranges[k];
        r.triangle = triangle;
        r.triangleEnd = triangle = std::min(m_triangles, triangle + static_cast<size_t>(std::max(s.triangleCount, 0)));
        r.quad = quad;
        r.quadEnd = quad = std::min(m_quads, quad + static_cast<size_t>(std::max(s.quadCount, 0)));
    }
    return ranges;
}
