/*
 * Sets up, resets and tears down a VRNewMesh and fills it with geometry. The destructor deletes
 * subset and mesh display lists, and also material lists when this mesh is the last holder.
 * SetGeometry checks the caller's geometry as a whole, copies it, gives each group one subset and
 * one material, then runs Finalize. Finalize recomputes boxes, the sphere, subset boxes, face and
 * vertex normals and, with a shader, tangents. Bounds come only from the vertices the arrays
 * actually hold.
 */
#include "meshes/VRNewMesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "meshes/MeshLoader.h"
#include "meshes/VRMeshFaces.h"
#include "meshes/VRVertexAttribSet.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/GLListCalls.h"
#include "scene/ShaderPass.h"

namespace {

// Empties a container and gives up its storage.
template <class Container>
void Release(Container& c) {
    // Swapping with an empty temporary releases capacity, which clear() would keep.
    Container().swap(c);
}

}  // namespace

// --- Construction and reset ----------------------------------------------------

VRNewMesh::VRNewMesh() {
    IncrementLiveObjects();
    // Init never touches creaseAngle, so the default set here survives later Init calls.
    creaseAngle = kDefaultCreaseAngle;
    Init();
}

VRNewMesh::~VRNewMesh() {
    DeleteSubsetDLists(-1, 1);
    if (displayList) EngineGL::DeleteLists(displayList, 1);
    // The last holder of the materials takes their lists with them.
    if (materials && materials.use_count() == 1)
        for (VRMaterial& material : *materials)
            if (material.displayList) EngineGL::DeleteLists(material.displayList, 1);
    DecrementLiveObjects();
}

void VRNewMesh::Init() {
    Release(depthKeys);
    Release(drawOrder);
    separateNormalIndexes = 0;
    Release(positions);
    Release(vertexNormals);
    vertexNormalCount = 0;
    Release(colours);
    Release(tangents);
    Release(bitangents);
    shaderFlag = 0;
    Release(shaders);
    Release(triangles);
    Release(normalIndexes);
    Release(quads);
    Release(textureIndexes);
    Release(faceNormals);
    Release(quadNormals);
    Release(smoothingGroups);
    smoothingGroupsFlag = 1;
    materials.reset();
    Release(subsets);
    Release(texCoords);
    vertexCount = 0;
    triangleCount = 0;
    textureIndexCount = 0;
    quadCount = 0;
    texCoordCount = 0;
    colourCount = 0;
    drawState = 0;
    std::fill(std::begin(modelView), std::end(modelView), 0.0f);
    forcedMaterial = nullptr;
    forcedMaterialFlag = 0;
    sphereRadius = 0.0f;
    std::fill(std::begin(sphereCentre), std::end(sphereCentre), 0.0f);
    referenceDistanceSquared = 0.0f;
    frameCount = 0;
    spare = 4;
    Release(translucent);
    Release(subsetScratch);
    std::fill(std::begin(modulation), std::end(modulation), 1.0f);
    normalsPresent = 0;
    box.Init();
    displayList = 0;
    geometryGiven = 0;
    mirrored = 0;
    sizeCullingFactor = 1;
    collisionMark = 0;
    vertexAttribs.reset();
    worldMatrixRequest = 0;
    opacity = 1.0f;
}

void VRNewMesh::ResetPerSubsetArrays() {
    // Sized to the current subset count and zeroed, so this must run after subsets changes.
    translucent.assign(subsets.size(), 0);
    subsetScratch.assign(subsets.size(), 0);
    Release(depthKeys);
    Release(drawOrder);
}

// --- Drawing state -------------------------------------------------------------

int32_t VRNewMesh::DeleteSubsetDLists(int32_t i, uint8_t both) {
    // i = -1 means every subset; any other index outside 0..count-1 returns -1 and deletes
    // nothing.
    if (i < -1 || i >= SubsetCount()) return -1;
    const size_t first = i < 0 ? 0 : static_cast<size_t>(i);
    const size_t end = i < 0 ? subsets.size() : first + 1;
    for (size_t s = first; s < end; ++s) {
        VRMeshSubset& subset = subsets[s];
        if (subset.displayList) EngineGL::DeleteLists(subset.displayList, 1);
        subset.displayList = 0;
        if (both) {
            if (subset.secondDisplayList) EngineGL::DeleteLists(subset.secondDisplayList, 1);
            subset.secondDisplayList = 0;
        }
    }
    return 0;
}

// --- Vector step ---------------------------------------------------------------

void NormalizeIfNonZero(float* v) { VectorNormalize(v, 3); }

// --- Geometry --------------------------------------------------------------------

namespace {

// `count` entries of `width` values are there.
template <class T>
bool Backed(int32_t count, const VRDataView<T>& view, size_t width) {
    // A count of 0 passes even with null data, a negative count fails, and size is counted in
    // whole entries (size 10, width 3 holds 3).
    return count >= 0 && (count == 0 || (view.data && view.size / width >= static_cast<size_t>(count)));
}

// Every one of the n values is in 0..limit-1.
bool AllBelow(const int32_t* values, size_t n, int32_t limit) {
    for (size_t i = 0; i < n; ++i)
        if (values[i] < 0 || values[i] >= limit) return false;
    return true;
}

template <class T>
std::vector<T> Copy(const VRDataView<T>& view, size_t n) {
    // Zero entries give an empty vector without reading data, which may be null.
    return n ? std::vector<T>(view.data, view.data + n) : std::vector<T>();
}

bool GeometryIsSound(const VRMeshGeometry& g) {
    const int32_t v = g.vertexCount, t = g.triangleCount;
    if (!Backed(v, g.positions, 3) || !Backed(g.texCoordCount, g.texCoords, 2) || !Backed(t, g.triangles, 3) ||
        !Backed(g.textureIndexCount, g.textureIndexes, 3) || !Backed(g.normalCount, g.normals, 3) ||
        !Backed(g.groupCount, g.groupRanges, 2) || !Backed(g.groupCount, g.groupNames, 1))
        return false;
    // Drawing takes a normal for every vertex and texture indexes for every
    // triangle of a textured subset.
    if (g.normalCount > 0 && g.normalCount < v) return false;
    // Texture indexes must either be absent or cover every triangle.
    if (g.textureIndexCount != 0 && g.textureIndexCount < t) return false;
    if (g.smoothingGroups.size > 0 && !Backed(t, g.smoothingGroups, 1)) return false;
    if (!AllBelow(g.triangles.data, size_t(t) * 3, v)) return false;
    if (!AllBelow(g.textureIndexes.data, size_t(g.textureIndexCount) * 3, g.texCoordCount)) return false;
    for (int32_t i = 0; i < g.groupCount; ++i) {
        // Computed in 64 bits so that first + count cannot overflow; ranges are checked only one
        // at a time, so groups may overlap or leave triangles uncovered.
        const int64_t first = g.groupRanges.data[2 * i], count = g.groupRanges.data[2 * i + 1];
        if (first < 0 || count < 0 || first + count > t) return false;
    }
    return true;
}

}  // namespace

int32_t VRNewMesh::SetGeometry(const VRMeshGeometry& g) {
    // Rejected geometry returns -1 before any field changes, so the mesh keeps its old data.
    if (!GeometryIsSound(g)) return -1;

    vertexCount = g.vertexCount;
    texCoordCount = g.texCoordCount;
    triangleCount = g.triangleCount;
    textureIndexCount = g.textureIndexCount;
    positions = Copy(g.positions, size_t(vertexCount) * 3);
    texCoords = Copy(g.texCoords, size_t(texCoordCount) * 2);
    triangles = Copy(g.triangles, size_t(triangleCount) * 3);
    textureIndexes = Copy(g.textureIndexes, size_t(textureIndexCount) * 3);

    // Smoothing groups are used only when no normals are given; otherwise the flag stays 0.
    smoothingGroupsFlag = 0;
    vertexNormalCount = g.normalCount;
    Release(smoothingGroups);
    if (g.normalCount >= 1) {
        vertexNormals = Copy(g.normals, size_t(g.normalCount) * 3);
        normalsPresent = 1;
    } else {
        // Normals for the new vertices come from Finalize: plain ones, or
        // per smoothing group.
        Release(vertexNormals);
        if (g.smoothingGroups.size > 0) {
            smoothingGroupsFlag = 1;
            smoothingGroups = Copy(g.smoothingGroups, size_t(triangleCount));
        }
    }
    // Per-vertex and per-face data of the old geometry would name vertices
    // and triangles that are gone.
    separateNormalIndexes = 0;
    Release(normalIndexes);
    Release(quads);
    Release(quadNormals);
    quadCount = 0;
    Release(colours);
    colourCount = 0;
    Release(tangents);
    Release(bitangents);
    // The attribute set gets a map with one -1 entry per new vertex.
    if (vertexAttribs) vertexAttribs->RemapVertices(std::vector<int32_t>(size_t(vertexCount), -1));

    // Fresh subset records start with zero list names, so the old lists are deleted first or they
    // could not be deleted at all.
    DeleteSubsetDLists(-1, 1);
    const size_t groups = size_t(g.groupCount);
    std::vector<VRMeshSubset> fresh(groups);
    // A new array replaces the shared one; other meshes holding the old array keep it.
    materials = std::make_shared<VRMaterialArray>(groups);
    for (size_t i = 0; i < groups; ++i) {
        VRMeshSubset& s = fresh[i];
        s.wrapMode = kWrapRepeat;
        s.materialIndex = static_cast<int32_t>(i);
        // The offset is counted in indexes: a group starting at triangle 5 starts at index 15.
        s.firstIndex = 3 * g.groupRanges.data[2 * i];
        s.triangleCount = g.groupRanges.data[2 * i + 1];
        // Texture indexes run parallel to the triangle indexes, so a textured mesh gives each
        // subset the same start and count for both.
        if (textureIndexCount != 0) {
            s.textureTriangleCount = s.triangleCount;
            s.firstTextureIndex = s.firstIndex;
        }
        const std::string& name = g.groupNames.data[i];
        s.SetDescription(name.data(), name.size());
        (*materials)[i].transparency = 0.0f;
    }
    subsets = std::move(fresh);
    translucent.assign(groups, 0);

    geometryGiven = 1;
    frameCount = 1;
    Finalize(0);
    return 0;
}

bool VRNewMesh::NormalIndexesValid() const {
    const size_t t = HeldEntries(triangleCount, triangles.size(), 3);
    // Needs three normal indexes per held triangle, each naming a held normal.
    if (normalIndexes.size() < t * 3) return false;
    const int32_t normals = static_cast<int32_t>(HeldEntries(vertexNormalCount, vertexNormals.size(), 3));
    return AllBelow(normalIndexes.data(), t * 3, normals);
}

void VRNewMesh::Finalize(int32_t flags) {
    ResetPerSubsetArrays();
    ComputeBoundingBox();
    ComputeBoundingSphere();
    ComputeSubsetBoundingBoxes();
    // Smoothing groups are split before face normals are computed, unless plain normals were asked
    // for.
    if (!(flags & kFinalizePlainNormals)) SplitSmoothingGroups();
    MeshLoader::ComputeFaceNormals(*this);

    const size_t v = HeldEntries(vertexCount, positions.size(), 3);
    // Plain normals are always recomputed; given geometry without smoothing groups keeps its
    // normals unless there are fewer than vertices; otherwise separate normal indexes are kept
    // only when valid and no recompute is asked.
    if (flags & kFinalizePlainNormals) {
        MeshLoader::ComputeVertexNormals(*this);
        normalsPresent = 1;
    } else if (geometryGiven && !smoothingGroupsFlag) {
        // Given normals stay; a mesh given none gets plain ones.
        if (HeldEntries(vertexNormalCount, vertexNormals.size(), 3) < v) {
            MeshLoader::ComputeVertexNormals(*this);
            normalsPresent = 1;
        }
    } else {
        // Normals through indexes that name no normal are not used.
        if (!separateNormalIndexes || (flags & kFinalizeRecomputeNormals) || !NormalIndexesValid()) {
            separateNormalIndexes = 0;
            MeshLoader::ComputeVertexNormals(*this);
        } else {
            normalsPresent = 1;
        }
        if (!normalsPresent) {
            if (creaseAngle > kCreaseSmoothingLimit) SmoothNormals();
            normalsPresent = 1;
        }
    }
    if (shaderFlag) MeshLoader::ComputeTangents(*this);
}

// --- Bounding volumes --------------------------------------------------------------

int32_t VRNewMesh::ComputeBoundingBox() {
    const size_t v = HeldEntries(vertexCount, positions.size(), 3);
    // With no held vertex the box is left as it was and -1 returned.
    if (v == 0) return -1;
    box.StartAt(&positions[0]);
    for (size_t i = 1; i < v; ++i) box.Grow(&positions[i * 3]);
    return 0;
}

// The sphere encloses the box: box (0,0,0)-(2,2,1) gives centre (1, 1, 0.5) and radius sqrt(1 + 1
// + 0.25) = 1.5; it uses the current box even when ComputeBoundingBox found no vertex.
float VRNewMesh::ComputeBoundingSphere() {
    box.Centre(sphereCentre);
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = box.max[i] - sphereCentre[i];
    sphereRadius = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return sphereRadius;
}

void VRNewMesh::ComputeSubsetBoundingBoxes() {
    const VRMeshFaces faces(*this);
    const std::vector<VRSubsetFaces> ranges = faces.SubsetRanges();
    for (size_t k = 0; k < subsets.size(); ++k) {
        VRMeshSubset& s = subsets[k];
        // Boxes are created on demand and reset, so each box holds only the current geometry.
        if (!s.box) s.box = std::make_unique<VRBoundingBox>();
        VRBoundingBox& b = *s.box;
        b.Init();
        // The first valid corner starts the box; a subset with no valid face keeps the box Init
        // left.
        bool started = false;
        auto take = [&](const float* const* corner, int n) {
            for (int c = 0; c < n; ++c) {
                if (started) {
                    b.Grow(corner[c]);
                } else {
                    b.StartAt(corner[c]);
                    started = true;
                }
            }
        };
        const float* corner[4];
        for (size_t t = ranges[k].triangle; t < ranges[k].triangleEnd; ++t)
            if (faces.Triangle(t, corner)) take(corner, 3);
        for (size_t q = ranges[k].quad; q < ranges[k].quadEnd; ++q)
            if (faces.Quad(q, corner)) take(corner, 4);
        b.radius = b.HalfDiagonal();
    }
}

int32_t VRNewMesh::SubsetGetBoundingSphere(int32_t i, float* radius, float* centre) const {
    // Fails for an out-of-range index or a subset whose box has not been computed.
    if (i < 0 || i >= SubsetCount() || !subsets[static_cast<size_t>(i)].box) return -1;
    const VRBoundingBox& b = *subsets[static_cast<size_t>(i)].box;
    // Centre and radius are taken fresh from the box, not from its stored radius.
    b.Centre(centre);
    *radius = b.HalfDiagonal();
    return 0;
}
