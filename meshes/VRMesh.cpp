/*
 * Keeps one mesh's geometry and materials, loads it at once or through a queue drained at frame
 * begins, and answers point and segment tests. Every load runs through LoadFile: Preallocate
 * clears the arrays but keeps the forced flag, the loader fills them, then subset boxes, Shrink
 * and ComputeRadius follow. Each subset owns the next run of every face array in subset order;
 * SubsetFaces turns their counts into first-and-count pairs clamped to what the arrays hold. The
 * transforms rewrite positions and the box, then recompute subset boxes and the radius.
 */
#include "meshes/VRMesh.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <string>

#include "meshes/MeshLoader.h"
#include "scene/EngineServices.h"

namespace {

// Half of the angle (radians) under which a mesh of the radius is seen from
// its view distance.
constexpr double kViewDistanceAngle = 0.065449846949775;

// Same-side tolerance of the segment test.
constexpr float kSameSideTolerance = -0.000001f;

struct QueuedLoad {
    VRMesh* mesh;
    std::string folder;
    std::string name;
    int32_t flags;
};

// Loads waiting for a frame begin, oldest first. A mesh takes its records
// out when it is destroyed, so none points at a dead mesh.
std::list<QueuedLoad>& Queue() {
    // A function-local static, built on first use and shared by every mesh; PendingMeshLoads
    // reports its size.
    static std::list<QueuedLoad> queue;
    return queue;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Sub(const float* a, const float* b, float* out) {
    for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

void CrossProduct(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float DistanceSquared(const float* a, const float* b) {
    float d[3];
    Sub(a, b, d);
    return Dot(d, d);
}

// X lies on E3's side of the edge E1 E2 (or on it).
bool SameSide(const float* e1, const float* e2, const float* e3, const float* x) {
    float edge[3], toThird[3], toPoint[3], a[3], b[3];
    Sub(e2, e1, edge);
    Sub(e3, e1, toThird);
    Sub(x, e1, toPoint);
    CrossProduct(edge, toThird, a);
    CrossProduct(edge, toPoint, b);
    return Dot(a, b) >= kSameSideTolerance;
}

// Every face of the run lies with the point behind or on its plane.
bool BehindAll(const VRMesh& mesh, const std::vector<uint16_t>& indexes, const std::vector<float>& normals,
               size_t first, size_t count, size_t n, const float* x) {
    for (size_t f = first; f < first + count; ++f) {
        // Only the face's first vertex serves as the point on its plane; a face whose vertex or
        // normal lies past its array is skipped.
        const uint16_t v = indexes[f * n];
        if (static_cast<size_t>(v) * 3 + 3 > mesh.positions.size() || f * 3 + 3 > normals.size()) continue;
        const float* normal = &normals[f * 3];
        // Positive n·x − n·v puts the point on the normal's side: with normal (0, 0, 1), vertex z
        // 1 and point z 2 the difference is 1, so the point is outside.
        if (Dot(normal, x) - Dot(normal, &mesh.positions[v * 3u]) > 0.0f) return false;
    }
    return true;
}

}  // namespace

// --- Life ----------------------------------------------------------------------------

VRMesh::VRMesh() {
    IncrementLiveObjects();
    forcedMaterial.Init();
    Reset();
}

VRMesh::VRMesh(const char* name, int32_t flags) : VRMesh() { Load(name, flags); }

VRMesh::~VRMesh() {
    Queue().remove_if([this](const QueuedLoad& q) { return q.mesh == this; });
    forcedMaterial.Free();
    DecrementLiveObjects();
}

void VRMesh::Reset() {
    positions.clear();
    triangles.clear();
    quads.clear();
    textureTriangles.clear();
    textureQuads.clear();
    triangleNormals.clear();
    quadNormals.clear();
    materials.clear();
    subsets.clear();
    texCoords.clear();
    box.Init();
    radius = 0.0f;
    viewDistanceSquared = 0.0f;
    forced = 0;
    pickedSubset = -1;
    currentMaterial = -1;
}

// --- Loading -------------------------------------------------------------------------

int32_t VRMesh::Load(const char* name, int32_t flags) {
    // Without kVRMeshQueued the file loads now; either way the call returns 1, not the loader's
    // result. A queued load stores the current base directory for later use, and a null name is
    // stored as empty.
    if (!(flags & kVRMeshQueued)) {
        LoadFile(name, flags);
        return 1;
    }
    Queue().push_back({this, BaseDirectory(), name ? name : "", flags});
    return 1;
}

void LoadPendingMesh() {
    std::list<QueuedLoad>& queue = Queue();
    if (queue.empty()) return;
    // Copied before pop_front destroys the list element; the entry is off the queue before
    // LoadFile runs.
    const QueuedLoad load = queue.front();
    queue.pop_front();
    const std::string before = BaseDirectory();
    SetBaseDirectory(load.folder.c_str());
    load.mesh->LoadFile(load.name.c_str(), load.flags);
    SetBaseDirectory(before.c_str());
}

int32_t PendingMeshLoads() { return static_cast<int32_t>(Queue().size()); }

int32_t VRMesh::LoadFile(const char* name, int32_t flags) {
    Preallocate();
    // The steps after the loader run whatever it returns, so boxes, sizes and radius match
    // whatever it left in the arrays.
    const int32_t result = MeshLoader::LoadShape(name, *this, flags);
    ComputeSubsetBoxes();
    Shrink();
    ComputeRadius();
    return result;
}

void VRMesh::Preallocate() {
    // Reset zeroes forced, so it is saved and restored: a forced material survives a reload.
    const int32_t keepForced = forced;
    Reset();
    forced = keepForced;
}

void VRMesh::Shrink() {
    // The material array is cut or grown to one record per subset; new records are
    // default-constructed, which runs Init.
    materials.resize(subsets.size());
    for (std::vector<float>* a : {&positions, &texCoords, &triangleNormals, &quadNormals}) a->shrink_to_fit();
    for (std::vector<uint16_t>* a : {&triangles, &quads, &textureTriangles, &textureQuads}) a->shrink_to_fit();
    materials.shrink_to_fit();
    subsets.shrink_to_fit();
}

std::vector<VRMeshSubsetFaces> VRMesh::SubsetFaces() const {
    std::vector<VRMeshSubsetFaces> out(subsets.size());
    size_t t = 0, q = 0, tt = 0, tq = 0;
    // n faces from offset `at` of an array holding `held`, at most.
    auto take = [](size_t& at, int32_t n, size_t held, size_t& first, size_t& count) {
        // Negative counts count as 0 and runs stop at the array's end: with 6 triangles held and
        // subsets asking 2 and 5, the first gets 0 to 2 and the second 2 to 6, 4 faces.
        first = std::min(at, held);
        count = std::min(static_cast<size_t>(std::max(n, 0)), held - first);
        at = first + count;
    };
    for (size_t i = 0; i < subsets.size(); ++i) {
        const VRMeshSubset& s = subsets[i];
        VRMeshSubsetFaces& f = out[i];
        take(t, s.triangleCount, triangles.size() / 3, f.triangle, f.triangles);
        take(q, s.quadCount, quads.size() / 4, f.quad, f.quads);
        take(tt, s.textureTriangleCount, textureTriangles.size() / 3, f.textureTriangle, f.textureTriangles);
        take(tq, s.textureQuadCount, textureQuads.size() / 4, f.textureQuad, f.textureQuads);
    }
    return out;
}

void VRMesh::ComputeSubsetBoxes() {
    const std::vector<VRMeshSubsetFaces> faces = SubsetFaces();
    const size_t v = positions.size() / 3;
    for (size_t i = 0; i < subsets.size(); ++i) {
        const VRMeshSubsetFaces& f = faces[i];
        bool started = false;
        VRBoundingBox b;
        auto grow = [&](const std::vector<uint16_t>& indexes, size_t first, size_t count, size_t n) {
            for (size_t k = first * n; k < (first + count) * n; ++k) {
                if (indexes[k] >= v) continue;
                const float* p = &positions[indexes[k] * 3u];
                if (started) {
                    b.Grow(p);
                } else {
                    b.StartAt(p);
                    started = true;
                }
            }
        };
        // Only plain triangles and quads grow the box; the texture faces are left out.
        grow(triangles, f.triangle, f.triangles, 3);
        grow(quads, f.quad, f.quads, 4);
        // A subset with no usable vertex keeps whatever box it had, possibly none; others get a
        // box allocated on first need.
        if (!started) continue;
        VRMeshSubset& s = subsets[i];
        if (!s.box) s.box = std::make_unique<VRBoundingBox>();
        std::copy(b.max, b.max + 3, s.box->max);
        std::copy(b.min, b.min + 3, s.box->min);
    }
}

void VRMesh::ComputeRadius() {
    // The radius is the length of the componentwise minimum over all positions, the first vertex
    // seeding it: (1, 2, 3) and (−2, 5, −1) give low (−2, 2, −1) and radius 3. With no positions
    // it is 0.
    float low[3] = {0, 0, 0};
    for (size_t i = 0; i + 2 < positions.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            if (i == 0 || positions[i + k] < low[k]) low[k] = positions[i + k];
    radius = std::sqrt(Dot(low, low));
    // Dividing by half the tangent puts the view distance at about 30.5 times the radius.
    const float distance = static_cast<float>(radius / (0.5 * std::tan(kViewDistanceAngle)));
    viewDistanceSquared = distance * distance;
}

// --- Queries -------------------------------------------------------------------------

int32_t VRMesh::Inspect(float x, float y, float z) {
    // Returns the first subset whose triangle run, or else whose quad run, has the point behind or
    // on every face; the two runs are tested separately, and -1 means no subset holds it.
    const float point[3] = {x, y, z};
    const std::vector<VRMeshSubsetFaces> faces = SubsetFaces();
    for (size_t i = 0; i < faces.size(); ++i) {
        const VRMeshSubsetFaces& f = faces[i];
        if (f.triangles && BehindAll(*this, triangles, triangleNormals, f.triangle, f.triangles, 3, point))
            return static_cast<int32_t>(i);
        if (f.quads && BehindAll(*this, quads, quadNormals, f.quad, f.quads, 4, point))
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool VRMesh::IsColliding(const float* start, const float* end, float* hitPoint, float* hitNormal,
                         int32_t* faceIndex) {
    // Only triangles are tested, up to the shorter of the face and normal arrays. Each hit must
    // lie at or after the start, no farther than the end, inside all three edges, and nearer the
    // start than the best so far; outputs are written only on a hit.
    float d[3];
    Sub(end, start, d);
    const float length = Dot(d, d);
    float best[3] = {end[0], end[1], end[2]};
    int32_t bestFace = -1;
    const size_t v = positions.size() / 3;
    const size_t count = std::min(triangles.size() / 3, triangleNormals.size() / 3);
    for (size_t t = 0; t < count; ++t) {
        const uint16_t* c = &triangles[t * 3];
        if (c[0] >= v || c[1] >= v || c[2] >= v) continue;
        const float* n = &triangleNormals[t * 3];
        const float along = Dot(d, n);
        // A face parallel to the segment gives no crossing and is skipped.
        if (along == 0.0f) continue;
        const float *p0 = &positions[c[0] * 3u], *p1 = &positions[c[1] * 3u], *p2 = &positions[c[2] * 3u];
        const float s = -(Dot(start, n) - Dot(p0, n)) / along;
        if (!(s >= 0.0f)) continue;
        const float h[3] = {start[0] + s * d[0], start[1] + s * d[1], start[2] + s * d[2]};
        const float hd = DistanceSquared(h, start);
        // Both sides are squared distances, so this keeps hits no farther than the end; written
        // negated, the test also drops NaN.
        if (!(hd <= length)) continue;
        if (!SameSide(p0, p1, p2, h) || !SameSide(p1, p2, p0, h) || !SameSide(p2, p0, p1, h)) continue;
        if (!(hd <= DistanceSquared(best, start))) continue;
        std::copy(h, h + 3, best);
        bestFace = static_cast<int32_t>(t);
    }
    if (bestFace < 0) return false;
    std::copy(best, best + 3, hitPoint);
    std::copy(&triangleNormals[bestFace * 3u], &triangleNormals[bestFace * 3u] + 3, hitNormal);
    if (faceIndex) *faceIndex = bestFace;
    return true;
}

bool VRMesh::IsColliding(const float* start, const float* end, float* hitPoint, float* hitNormal,
                         int32_t* faceIndex, float* nearest) {
    if (!IsColliding(start, end, hitPoint, hitNormal, faceIndex)) return false;
    // Nearest, when given, only ever shrinks, and takes the squared distance to the hit.
    if (nearest) *nearest = std::min(*nearest, DistanceSquared(start, hitPoint));
    return true;
}

const char* VRMesh::GetSubsetUrl(int32_t i) const {
    if (i < 0 || i >= SubsetCount() || !subsets[i].url) return nullptr;
    return subsets[i].url->c_str();
}

const char* VRMesh::GetSubsetDescription(int32_t i) const {
    if (i < 0 || i >= SubsetCount() || !subsets[i].description) return nullptr;
    return subsets[i].description->c_str();
}

void VRMesh::GetBoundingBox(float* max, float* min) const {
    std::copy(box.max, box.max + 3, max);
    std::copy(box.min, box.min + 3, min);
}

// --- Transforms ----------------------------------------------------------------------

std::array<float, 3> VRMesh::CenterBoundingBox() {
    std::array<float, 3> offset;
    // The offset is minus the box centre: min (0, 0, 0) and max (4, 2, 6) give (−2, −1, −3), and
    // the box ends centred on the origin.
    for (int k = 0; k < 3; ++k) offset[k] = -(box.max[k] + box.min[k]) / 2.0f;
    for (size_t i = 0; i + 2 < positions.size(); i += 3)
        for (int k = 0; k < 3; ++k) positions[i + k] += offset[k];
    for (int k = 0; k < 3; ++k) {
        box.max[k] += offset[k];
        box.min[k] += offset[k];
    }
    ComputeSubsetBoxes();
    // The radius is recomputed, as moving positions changes the minimum corner it is built from,
    // but the previous view distance is put back.
    const float keep = viewDistanceSquared;
    ComputeRadius();
    viewDistanceSquared = keep;
    return offset;
}

float VRMesh::Normalize(float size) {
    // Axes without extent (a flat mesh's) do not limit the factor.
    float inverse = 0.0f;
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        const float extent = box.max[k] - box.min[k];
        if (!(extent > 0.0f)) continue;
        inverse = any ? std::min(inverse, 1.0f / extent) : 1.0f / extent;
        any = true;
    }
    if (!any) return 1.0f;
    // The factor fits the largest positive extent to size: extents 2, 4 and 0 give inverse 0.25,
    // so size 1 scales by 0.25. A mesh with no positive extent is left alone and 1 is returned.
    const float factor = size * inverse;
    for (float& p : positions) p *= factor;
    for (int k = 0; k < 3; ++k) {
        box.max[k] *= factor;
        box.min[k] *= factor;
        if (box.max[k] < box.min[k]) std::swap(box.max[k], box.min[k]);
    }
    ComputeSubsetBoxes();
    // Unlike CenterBoundingBox and Scale, the view distance here is recomputed from the new
    // radius.
    ComputeRadius();
    return factor;
}

void VRMesh::Scale(float sx, float sy, float sz) {
    const float s[3] = {sx, sy, sz};
    for (size_t i = 0; i + 2 < positions.size(); i += 3)
        for (int k = 0; k < 3; ++k) positions[i + k] *= s[k];
    for (int k = 0; k < 3; ++k) {
        box.max[k] *= s[k];
        box.min[k] *= s[k];
        // A negative factor turns the box over.
        if (box.max[k] < box.min[k]) std::swap(box.max[k], box.min[k]);
    }
    MeshLoader::ComputeShapeFaceNormals(*this);
    ComputeSubsetBoxes();
    const float keep = viewDistanceSquared;
    ComputeRadius();
    viewDistanceSquared = keep;
}

void VRMesh::ForceMaterial(const VRMaterial* material) {
    // A null material is ignored. Only colours, shininess and transparency are copied before
    // forced is set; the forced material's layers and textures stay as they were.
    if (!material) return;
    std::copy(material->ambient, material->ambient + 4, forcedMaterial.ambient);
    std::copy(material->diffuse, material->diffuse + 4, forcedMaterial.diffuse);
    std::copy(material->specular, material->specular + 4, forcedMaterial.specular);
    std::copy(material->emission, material->emission + 4, forcedMaterial.emission);
    forcedMaterial.shininess = material->shininess;
    forcedMaterial.transparency = material->transparency;
    forced = 1;
}
