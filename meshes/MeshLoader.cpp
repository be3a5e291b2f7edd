/*
 * Computes derived mesh geometry: face normals for both mesh kinds, smooth vertex normals and
 * tangent frames, and it holds the scene's one loader. Each pass limits its counts with
 * HeldEntries and skips faces whose indexes fall outside the arrays. It builds a zero-filled array
 * and moves it into the mesh. ComputeVertexNormals reads the face normals and ComputeTangents
 * reads the vertex normals, so the three must run in that order.
 */
#include "meshes/MeshLoader.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "meshes/VRMesh.h"
#include "meshes/VRNewMesh.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"

namespace {

// Created by CreateMeshLoader and freed by DeleteMeshLoader; null outside that span.
MeshLoader* g_loader = nullptr;

constexpr char kNullVector[] = "MeshLoader->Normalize : Vettore nullo.";

template <class Real>
Real Dot(const Real* a, const Real* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The unit normal of a triangle: of its three edges the two longest are
// kept, oriented as P1 - P0 and P2 - P0 are, so that a sliver's short edge
// does not spoil the direction. Edges are formed, compared and made unit
// in Real; the cross product is stored and made unit in float.
template <class Real>
void TriangleNormal(const float* p0, const float* p1, const float* p2, float* out) {
    Real e1[3], e2[3], e3[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = static_cast<Real>(p1[i]) - static_cast<Real>(p0[i]);
        e2[i] = static_cast<Real>(p2[i]) - static_cast<Real>(p0[i]);
        e3[i] = static_cast<Real>(p2[i]) - static_cast<Real>(p1[i]);
    }
    const Real a = Dot(e1, e1), b = Dot(e2, e2), c = Dot(e3, e3);
    // Squared lengths a=4, b=1, c=9 take this branch, which uses P2 - P1 in place of P0P2. (P1 -
    // P0) x (P2 - P1) equals (P1 - P0) x (P2 - P0), so the facing is unchanged.
    if (a > b && c > b) {
        for (int i = 0; i < 3; ++i) e2[i] = e3[i];  // P0P2 is the shortest
    } else if (c > a) {
        // With a=1, b=4, c=9 the P0P1 edge is dropped; (P1 - P2) x (P2 - P0) still equals (P1 -
        // P0) x (P2 - P0). Ties fall through and keep both original edges.
        for (int i = 0; i < 3; ++i) e1[i] = -e3[i];  // P0P1 is: P1 - P2 instead
    }
    // Unit edges keep the cross product's size independent of edge length. A zero-length edge
    // stays zero, unreported, and yields a zero normal.
    MeshLoader::Normalize(e1, false);
    MeshLoader::Normalize(e2, false);
    MeshLoader::Cross(e1, e2, out);
    MeshLoader::Normalize(out, false);
}

// Corners 0, 1 and 3 of a quad; corner 2 is not used.
template <class Real>
void QuadNormal(const float* p0, const float* p1, const float* p3, float* out) {
    // Both edges leave corner 0, so corner 2 never affects the normal, even for a non-planar quad.
    Real e1[3], e2[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = static_cast<Real>(p1[i]) - static_cast<Real>(p0[i]);
        e2[i] = static_cast<Real>(p3[i]) - static_cast<Real>(p0[i]);
    }
    MeshLoader::Normalize(e1, false);
    MeshLoader::Normalize(e2, false);
    MeshLoader::Cross(e1, e2, out);
    MeshLoader::Normalize(out, false);
}

// n corners of face f, each a vertex index below v; null when one is not.
const int32_t* FaceCorners(const std::vector<int32_t>& indexes, size_t f, size_t n, size_t v) {
    // Callers keep f below the number of whole faces the array holds, so all n corners lie inside
    // it.
    const int32_t* corners = &indexes[f * n];
    for (size_t k = 0; k < n; ++k)
        if (corners[k] < 0 || static_cast<size_t>(corners[k]) >= v) return nullptr;
    return corners;
}

}  // namespace

MeshLoader::MeshLoader() { IncrementLiveObjects(); }

MeshLoader::~MeshLoader() { DecrementLiveObjects(); }

MeshLoader* SceneMeshLoader() { return g_loader; }

void CreateMeshLoader() {
    // A second call keeps the existing loader instead of replacing it.
    if (!g_loader) g_loader = new MeshLoader();
}

void DeleteMeshLoader() {
    // Deleting null does nothing. Resetting the pointer lets CreateMeshLoader make a fresh loader
    // later.
    delete g_loader;
    g_loader = nullptr;
}

// --- Vectors -----------------------------------------------------------------

void MeshLoader::Normalize(float* v, bool report) {
    // A zero return from VectorNormalize is reported only when `report` is set.
    if (VectorNormalize(v, 3) == 0.0f && report) ReportError(kNullVector, nullptr);
}

void MeshLoader::Normalize(double* v, bool report) {
    // Example: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0) {
        if (report) ReportError(kNullVector, nullptr);
        return;
    }
    for (int i = 0; i < 3; ++i) v[i] /= length;
}

void MeshLoader::Cross(const float* a, const float* b, float* out) { VectorCross(a, b, out); }

// The products are computed in double, and only the three results are narrowed to float.
void MeshLoader::Cross(const double* a, const double* b, float* out) {
    out[0] = static_cast<float>(a[1] * b[2] - a[2] * b[1]);
    out[1] = static_cast<float>(a[2] * b[0] - a[0] * b[2]);
    out[2] = static_cast<float>(a[0] * b[1] - a[1] * b[0]);
}

void MeshLoader::ShapeTriangleNormal(const float* p0, const float* p1, const float* p2, float* out) {
    TriangleNormal<float>(p0, p1, p2, out);
}

void MeshLoader::ShapeQuadNormal(const float* p0, const float* p1, const float* p3, float* out) {
    QuadNormal<float>(p0, p1, p3, out);
}

// --- Meshes ------------------------------------------------------------------

void MeshLoader::ComputeShapeFaceNormals(VRMesh& mesh) {
    // The vertex count comes from the positions array alone; a trailing partial triple is ignored.
    const size_t v = mesh.positions.size() / 3;
    const float* p = mesh.positions.data();
    // A face naming a vertex that is not there keeps a zero normal.
    auto faces = [&](const std::vector<uint16_t>& indexes, size_t n, bool quad) {
        // One zeroed normal per whole face. For example, 10 triangle indexes give 3 faces, and the
        // tenth index is ignored.
        std::vector<float> normals(indexes.size() / n * 3, 0.0f);
        for (size_t f = 0; f < indexes.size() / n; ++f) {
            const uint16_t* c = &indexes[f * n];
            // uint16_t indexes cannot be negative, so only the upper bound needs checking.
            if (!std::all_of(c, c + n, [v](uint16_t i) { return i < v; })) continue;
            if (quad)
                ShapeQuadNormal(p + 3 * c[0], p + 3 * c[1], p + 3 * c[3], &normals[f * 3]);
            else
                ShapeTriangleNormal(p + 3 * c[0], p + 3 * c[1], p + 3 * c[2], &normals[f * 3]);
        }
        return normals;
    };
    // Both arrays are rebuilt whole, so nothing from an earlier pass survives.
    mesh.triangleNormals = faces(mesh.triangles, 3, false);
    mesh.quadNormals = faces(mesh.quads, 4, true);
}

void MeshLoader::ComputeFaceNormals(VRNewMesh& mesh) {
    // For example, vertexCount 10 with 24 position floats gives 8 vertices.
    const size_t v = HeldEntries(mesh.vertexCount, mesh.positions.size(), 3);
    const size_t t = HeldEntries(mesh.triangleCount, mesh.triangles.size(), 3);
    const size_t q = HeldEntries(mesh.quadCount, mesh.quads.size(), 4);
    const float* p = mesh.positions.data();

    // A triangle with an out-of-range corner keeps (0, 0, 0).
    std::vector<float> faces(t * 3, 0.0f);
    for (size_t f = 0; f < t; ++f)
        if (const int32_t* c = FaceCorners(mesh.triangles, f, 3, v))
            TriangleNormal<double>(p + 3 * c[0], p + 3 * c[1], p + 3 * c[2], &faces[f * 3]);
    mesh.faceNormals = std::move(faces);

    std::vector<float> quads(q * 3, 0.0f);
    for (size_t f = 0; f < q; ++f)
        if (const int32_t* c = FaceCorners(mesh.quads, f, 4, v))
            QuadNormal<double>(p + 3 * c[0], p + 3 * c[1], p + 3 * c[3], &quads[f * 3]);
    mesh.quadNormals = std::move(quads);
}

void MeshLoader::ComputeVertexNormals(VRNewMesh& mesh) {
    const size_t v = HeldEntries(mesh.vertexCount, mesh.positions.size(), 3);
    size_t t = HeldEntries(mesh.triangleCount, mesh.triangles.size(), 3);
    // Only triangles that have a stored face normal are summed, so a short face-normal array
    // limits the pass instead of being read past.
    if (mesh.faceNormals.size() / 3 < t) t = mesh.faceNormals.size() / 3;

    // The sum is unweighted: each triangle adds its unit normal to all three corners, so large and
    // small faces count the same.
    std::vector<float> normals(v * 3, 0.0f);
    for (size_t f = 0; f < t; ++f) {
        const int32_t* c = FaceCorners(mesh.triangles, f, 3, v);
        if (!c) continue;
        const float* n = &mesh.faceNormals[f * 3];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) normals[static_cast<size_t>(c[k]) * 3 + i] += n[i];
    }
    // A vertex no triangle uses stays (0, 0, 0), and so does one whose normals cancel out.
    for (size_t i = 0; i < v; ++i) Normalize(&normals[i * 3], false);
    mesh.vertexNormals = std::move(normals);
    // Set so that ComputeTangents takes all v normals.
    mesh.vertexNormalCount = static_cast<int32_t>(v);
}

void MeshLoader::ComputeTangents(VRNewMesh& mesh) {
    const size_t v = HeldEntries(mesh.vertexCount, mesh.positions.size(), 3);
    const size_t t = HeldEntries(mesh.triangleCount, mesh.triangles.size(), 3);
    // Triangles with texture indexes, and the coordinates they may name.
    const size_t textured = HeldEntries(mesh.textureIndexCount, mesh.textureIndexes.size(), 3);
    // The texture indexes are checked against this number of coordinate pairs.
    const size_t k = HeldEntries(mesh.texCoordCount, mesh.texCoords.size(), 2);
    const size_t normals = HeldEntries(mesh.vertexNormalCount, mesh.vertexNormals.size(), 3);
    const float* p = mesh.positions.data();
    const float* uv = mesh.texCoords.data();

    std::vector<double> sdir(v * 3, 0.0), tdir(v * 3, 0.0);
    // Triangle f pairs with texture triangle f, so only the first min(t, textured) triangles
    // contribute.
    for (size_t f = 0; f < t && f < textured; ++f) {
        const int32_t* c = FaceCorners(mesh.triangles, f, 3, v);
        const int32_t* w = FaceCorners(mesh.textureIndexes, f, 3, k);
        if (!c || !w) continue;
        const float *p1 = p + 3 * c[0], *p2 = p + 3 * c[1], *p3 = p + 3 * c[2];
        const float *w1 = uv + 2 * w[0], *w2 = uv + 2 * w[1], *w3 = uv + 2 * w[2];
        double e1[3], e2[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = static_cast<double>(p2[i]) - p1[i];
            e2[i] = static_cast<double>(p3[i]) - p1[i];
        }
        const double s1 = static_cast<double>(w2[0]) - w1[0], s2 = static_cast<double>(w3[0]) - w1[0];
        const double t1 = static_cast<double>(w2[1]) - w1[1], t2 = static_cast<double>(w3[1]) - w1[1];
        const double d = s1 * t2 - s2 * t1;
        // Collinear UVs give d = 0, and then r = 0 makes the triangle add nothing.
        const double r = d == 0.0 ? 0.0 : 1.0 / d;
        for (int i = 0; i < 3; ++i) {
            // Example: UVs (0,0), (1,0), (0,1) give s1=1, s2=0, t1=0, t2=1 and d=1, so sd follows
            // e1 and td follows e2.
            const double sd = r * (t2 * e1[i] - t1 * e2[i]);
            const double td = r * (s1 * e2[i] - s2 * e1[i]);
            for (int j = 0; j < 3; ++j) {
                // The sums are not normalized per triangle, so a triangle with larger edges weighs
                // more at a shared vertex.
                sdir[static_cast<size_t>(c[j]) * 3 + i] += sd;
                tdir[static_cast<size_t>(c[j]) * 3 + i] += td;
            }
        }
    }

    std::vector<float> tangents(v * 4, 0.0f), bitangents(v * 3, 0.0f);
    for (size_t i = 0; i < v; ++i) {
        float n[3] = {0.0f, 0.0f, 0.0f};
        // A vertex past the stored normal count uses a zero normal, so its tangent is just the raw
        // sum made unit.
        if (i < normals)
            for (int j = 0; j < 3; ++j) n[j] = mesh.vertexNormals[i * 3 + j];
        const double* s = &sdir[i * 3];
        const double along = n[0] * s[0] + n[1] * s[1] + n[2] * s[2];
        float* tangent = &tangents[i * 4];
        // Removes the sum's part along the normal; with a unit normal, what remains is
        // perpendicular to it.
        for (int j = 0; j < 3; ++j) tangent[j] = static_cast<float>(s[j] - n[j] * along);
        Normalize(tangent, false);
        // Handedness from the raw sum, not the orthogonalised tangent.
        const double nd[3] = {n[0], n[1], n[2]};
        const double cross[3] = {nd[1] * s[2] - nd[2] * s[1], nd[2] * s[0] - nd[0] * s[2],
                                 nd[0] * s[1] - nd[1] * s[0]};
        const double hand = cross[0] * tdir[i * 3] + cross[1] * tdir[i * 3 + 1] + cross[2] * tdir[i * 3 + 2];
        // A zero result, such as a vertex no triangle reaches, counts as positive and gives
        // handedness 1.
        const float w = hand < 0.0 ? -1.0f : 1.0f;
        tangent[3] = w;
        float* bitangent = &bitangents[i * 3];
        // The bitangent is n x tangent, flipped by w; with a zero normal it is (0, 0, 0).
        Cross(n, tangent, bitangent);
        for (int j = 0; j < 3; ++j) bitangent[j] *= w;
    }
    mesh.tangents = std::move(tangents);
    mesh.bitangents = std::move(bitangents);
}
