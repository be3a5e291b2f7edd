/*
 * Holds the machinery shared by the procedural shapes: the angle and point helpers for revolved
 * shapes, the grid triangle count, and the Poligoni steps every builder follows. Allocate sizes
 * the arrays and AddGroup names the triangle ranges. Triangles are then written in place, or
 * copied in by Append from a sub-shape built with a null mesh. Last, TransferToMesh hands
 * everything to the mesh and empties the arrays.
 */
#include "meshes/procedural/Poligoni.h"

#include <cmath>

#include "meshes/VRNewMesh.h"
#include "meshes/procedural/Cerchio.h"
#include "meshes/procedural/VRShapeType.h"
#include "scene/EngineMath.h"

int32_t ShapeParamToInt(float value) { return TruncateToInt(value); }

// For i = 5 of n = 20 this is 90 degrees (pi/2), where RevolvedPoint gives (r, y, about 0).
double ShapeAngle(int32_t i, int32_t n) { return static_cast<double>(i) * (360.0 / n) * (kShapePi / 180.0); }

void RevolvedPoint(float r, float y, int32_t i, int32_t n, float* out) {
    const double a = ShapeAngle(i, n);
    out[0] = r * static_cast<float>(std::sin(a));
    out[1] = y;
    out[2] = r * static_cast<float>(std::cos(a));
}

void RevolvedNormal(float r, int32_t i, int32_t n, float* out) {
    RevolvedPoint(r, 0.0f, i, n, out);
    Poligoni::Normalize(out);
}

int32_t ShapeSegments(int32_t n) { return n < 0 ? 20 : n; }

int64_t GridTriangles(int64_t perCell, int32_t n) {
    const int64_t cells = static_cast<int64_t>(n) * n;
    // Comparing with INT64_MAX / perCell before multiplying keeps the product from overflowing; n
    // * n fits in int64 for any int32 n.
    return cells > INT64_MAX / perCell ? INT64_MAX : perCell * cells;
}

bool Poligoni::Allocate(int64_t count) {
    requested = count;
    // tooLarge is written only here, on a refusal.
    if (count < 0 || count > kMaxShapeTriangles) {
        tooLarge = count > kMaxShapeTriangles;
        return false;
    }
    const size_t t = static_cast<size_t>(count);
    // Every array is refilled with zeros, and the groups of any earlier build are dropped.
    positions.assign(9 * t, 0.0f);
    texCoords.assign(6 * t, 0.0f);
    normals.assign(9 * t, 0.0f);
    triangles.assign(3 * t, 0);
    textureIndexes.assign(3 * t, 0);
    groupRanges.clear();
    groupNames.clear();
    return true;
}

void Poligoni::AddGroup(const char* name, int32_t first, int32_t count) {
    groupRanges.push_back(first);
    groupRanges.push_back(count);
    std::string text(name);
    if (text.size() > 254) text.resize(254);
    groupNames.push_back(text);
}

void Poligoni::AppendCap(const char* name, float y, float radius, uint8_t up, int32_t segments, int32_t at) {
    Cerchio cap(0.0f, y, 0.0f, radius, up, segments);
    cap.Build(nullptr);
    Append(cap, at);
    AddGroup(name, at, segments);
}

int32_t Poligoni::Append(const Poligoni& other, int32_t a) {
    const size_t v = 3 * static_cast<size_t>(a);
    // Vertex v = 3a starts at float 3v of positions and normals and at float 2v of texCoords. For
    // a = 4 that is vertex 12, floats 36 and 24, and every copied index grows by 12.
    std::copy(other.positions.begin(), other.positions.end(), positions.begin() + static_cast<ptrdiff_t>(3 * v));
    std::copy(other.texCoords.begin(), other.texCoords.end(), texCoords.begin() + static_cast<ptrdiff_t>(2 * v));
    std::copy(other.normals.begin(), other.normals.end(), normals.begin() + static_cast<ptrdiff_t>(3 * v));
    for (size_t k = 0; k < other.triangles.size(); ++k) {
        triangles[v + k] = other.triangles[k] + 3 * a;
        textureIndexes[v + k] = other.textureIndexes[k] + 3 * a;
    }
    return a + other.TriangleCount();
}

void Poligoni::TransferToMesh(VRNewMesh* mesh) {
    if (!mesh) return;
    VRMeshGeometry g;
    const int32_t v = VertexCount();
    const int32_t t = TriangleCount();
    g.vertexCount = v;
    // The geometry gets copies of the arrays; the arrays are then emptied, so the counts read 0
    // until the next Allocate.
    g.positions = positions;
    g.texCoordCount = v;
    g.texCoords = texCoords;
    g.triangleCount = t;
    g.triangles = triangles;
    g.textureIndexCount = t;
    g.textureIndexes = textureIndexes;
    g.normalCount = v;
    g.normals = normals;
    g.groupCount = GroupCount();
    g.groupRanges = groupRanges;
    g.groupNames = groupNames;
    mesh->SetGeometry(g);
    positions = {};
    texCoords = {};
    triangles = {};
    textureIndexes = {};
    normals = {};
    groupRanges = {};
    groupNames = {};
}

void Poligoni::TransformPoint(const float* m, float x, float y, float z) { TransformPoint(m, x, y, z, point); }

void Poligoni::TransformPoint(const float* m, float x, float y, float z, float* out) {
    for (int i = 0; i < 4; ++i) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

void Poligoni::Normalize(float* v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len == 0.0f) return;
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}
