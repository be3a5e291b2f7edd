// Checked read access to a mesh's faces for the code that walks them one by
// one (picking, inspection, segment tests): the corners of a face, its
// normal, and the run of faces each subset covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "meshes/VRNewMesh.h"

// The faces subset k covers: the triangles and quads after those of
// subsets 0..k-1, in the order of the subsets, clipped to what the mesh
// holds.
struct VRSubsetFaces {
    size_t triangle = 0, triangleEnd = 0;
    size_t quad = 0, quadEnd = 0;
};

class VRMeshFaces {
public:
    explicit VRMeshFaces(const VRNewMesh& mesh);

    // Faces whose vertex indexes the mesh holds (at most its counts).
    size_t Triangles() const { return m_triangles; }
    size_t Quads() const { return m_quads; }
    // The corners of a face; false when one of its indexes names no vertex.
    bool Triangle(size_t t, const float* corner[3]) const {
        return t < m_triangles && Corners(m_mesh.triangles, t, 3, corner);
    }
    bool Quad(size_t q, const float* corner[4]) const { return q < m_quads && Corners(m_mesh.quads, q, 4, corner); }
    // The face's normal: the stored one when the mesh holds it, else
    // computed from the first three corners.
    void TriangleNormal(size_t t, const float* const corner[3], float* out) const {
        StoredOrComputed(m_mesh.faceNormals, t, corner, out);
    }
    void QuadNormal(size_t q, const float* const corner[4], float* out) const {
        StoredOrComputed(m_mesh.quadNormals, q, corner, out);
    }

    // One entry per subset.
    std::vector<VRSubsetFaces> SubsetRanges() const;

private:
    bool Corners(const std::vector<int32_t>& indexes, size_t face, size_t width, const float** corner) const {
        for (size_t k = 0; k < width; ++k) {
            const int32_t v = indexes[face * width + k];
            if (v < 0 || static_cast<size_t>(v) >= m_vertices) return false;
            corner[k] = &m_positions[static_cast<size_t>(v) * 3];
        }
        return true;
    }
    static void StoredOrComputed(const std::vector<float>& normals, size_t face, const float* const* corner,
                                 float* out) {
        if (normals.size() / 3 > face)
            std::memcpy(out, &normals[face * 3], 3 * sizeof(float));
        else
            ComputedNormal(corner, out);
    }
    static void ComputedNormal(const float* const* corner, float* out);

    const VRNewMesh& m_mesh;
    const float* m_positions;
    size_t m_vertices, m_triangles, m_quads;
};
