/*
 * Builds the checked face view of a VRNewMesh. The constructor caps the vertex, triangle and quad
 * counts at what the arrays hold, computed normals fall back to the engine's triangle normal, and
 * SubsetRanges lays the subsets end to end over the faces.
 */
#include "meshes/VRMeshFaces.h"

#include <algorithm>

#include "scene/EngineMath.h"

VRMeshFaces::VRMeshFaces(const VRNewMesh& mesh)
    : m_mesh(mesh),
      m_positions(mesh.positions.data()),
      m_vertices(HeldEntries(mesh.vertexCount, mesh.positions.size(), 3)),
      m_triangles(HeldEntries(mesh.triangleCount, mesh.triangles.size(), 3)),
      m_quads(HeldEntries(mesh.quadCount, mesh.quads.size(), 4)) {}

void VRMeshFaces::ComputedNormal(const float* const* corner, float* out) {
    ::TriangleNormal(corner[0], corner[1], corner[2], out);
}

std::vector<VRSubsetFaces> VRMeshFaces::SubsetRanges() const {
    std::vector<VRSubsetFaces> ranges(m_mesh.subsets.size());
    size_t triangle = 0, quad = 0;
    for (size_t k = 0; k < ranges.size(); ++k) {
        const VRMeshSubset& s = m_mesh.subsets[k];
        VRSubsetFaces& r = ranges[k];
        r.triangle = triangle;
        // Negative counts add nothing, and runs are clipped to the faces held: with 10 triangles
        // and counts 6, 6, 6 the ranges are [0, 6), [6, 10) and [10, 10).
        r.triangleEnd = triangle = std::min(m_triangles, triangle + static_cast<size_t>(std::max(s.triangleCount, 0)));
        r.quad = quad;
        r.quadEnd = quad = std::min(m_quads, quad + static_cast<size_t>(std::max(s.quadCount, 0)));
    }
    return ranges;
}
