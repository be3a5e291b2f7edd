// The operations of a model: each checks the node, mesh or subset it is
// asked about and answers from the model's arrays.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ColladaModel.h"
#include "NodeTransform.h"

namespace {

// The downcast assumes the model is a ColladaModel; Publish is what attaches these operations to
// one.
const ColladaModel* Model(const DaeModel* model) {
    return static_cast<const ColladaModel*>(model);
}

const ColladaMesh* MeshAt(const DaeModel* model, int32_t mesh) {
    // Null for a null model or an index outside meshGeometries; callers turn that into an empty
    // answer.
    if (!model || mesh < 0 || static_cast<size_t>(mesh) >= Model(model)->meshGeometries.size()) return nullptr;
    return &Model(model)->Mesh(static_cast<size_t>(mesh));
}

const ColladaNode* NodeAt(const DaeModel* model, int32_t node) {
    if (!model || node < 0 || static_cast<size_t>(node) >= Model(model)->nodes.size()) return nullptr;
    return &Model(model)->nodes[node];
}

// The array in groups of `group` elements: their number in *count.
template <typename T>
const T* Groups(const std::vector<T>& values, size_t group, int32_t* count) {
    // The count is rounded down: 9 floats in groups of 3 give 3, and 10 would also give 3.
    if (count) *count = static_cast<int32_t>(values.size() / group);
    // An empty array gives a null pointer together with a count of 0.
    return values.empty() ? nullptr : values.data();
}

template <typename T>
const T* Nothing(int32_t* count) {
    if (count) *count = 0;
    return nullptr;
}

// The mesh's array `member` in groups of `group` elements.
template <typename T, std::vector<T> ColladaMesh::*member, size_t group>
const T* MeshArray(const DaeModel* model, int32_t mesh, int32_t* count) {
    const ColladaMesh* m = MeshAt(model, mesh);
    return m ? Groups(m->*member, group, count) : Nothing<T>(count);
}

// Texture coordinates go with the positions, so the texture faces are the
// triangles (none without texture coordinates).
const int32_t* GetTexFaces(const DaeModel* model, int32_t mesh, int32_t* count) {
    const ColladaMesh* m = MeshAt(model, mesh);
    // Because there is one texture coordinate per position, the triangle indexes serve as texture
    // face indexes.
    return m && !m->texCoords.empty() ? Groups(m->triangles, 3, count) : Nothing<int32_t>(count);
}

// Normals go with the positions.
const int32_t* GetNormalFaces(const DaeModel*, int32_t, int32_t* count) {
    // Normals are indexed by the triangles themselves, so no separate normal faces exist.
    return Nothing<int32_t>(count);
}

const char* GetNodeName(const DaeModel* model, int32_t node) {
    const ColladaNode* n = NodeAt(model, node);
    // An unknown node gives an empty string, never null.
    return n ? n->name.c_str() : "";
}

int32_t GetNodeMatrix(const DaeModel* model, int32_t node, float matrix[16]) {
    const ColladaNode* n = NodeAt(model, node);
    // With no output array, nothing is written and 0 is returned.
    if (!matrix) return 0;
    if (n) {
        std::memcpy(matrix, n->matrix, sizeof n->matrix);
        return 1;
    }
    // k % 5 == 0 picks indexes 0, 5, 10 and 15, the diagonal of a 4x4 matrix, so an unknown node
    // gets the identity and a 0 result.
    for (int k = 0; k < 16; ++k) matrix[k] = k % 5 == 0 ? 1.0f : 0.0f;
    return 0;
}

// Three values of the node's transform, as `part` takes it apart; all
// `none` for no node.
int32_t NodeTriple(const DaeModel* model, int32_t node, float out[3], float none,
                   void (*part)(const float matrix[16], float values[3])) {
    const ColladaNode* n = NodeAt(model, node);
    if (!out) return 0;
    // Filled before the node check so an unknown node still gets defined values: a position of 0
    // or a scale of 1.
    std::fill(out, out + 3, none);
    if (!n) return 0;
    part(n->matrix, out);
    return 1;
}

int32_t GetNodePosition(const DaeModel* model, int32_t node, float position[3]) {
    return NodeTriple(model, node, position, 0.0f, TransformPosition);
}

// Rotations are answered as one angle and axis.
int32_t GetNodeRotationKind(const DaeModel*, int32_t) {
    return 0;
}

// Asked for three rotations, the first is the node's and the other two
// turn by nothing.
int32_t GetNodeRotation(const DaeModel* model, int32_t node, int32_t kind, float* rotation) {
    const ColladaNode* n = NodeAt(model, node);
    if (!rotation) return 0;
    // Angle first, then axis: by default a turn of 0 about (1, 0, 0).
    float angleAxis[4] = {0, 1, 0, 0};
    if (n) TransformAngleAxis(n->matrix, angleAxis);
    if (kind == DAE_ROTATION_THREE_AXES) {
        constexpr float kDegree = 3.14159265358979323846f / 180;
        // Three groups of axis then angle, with the angle converted from degrees to radians; 90
        // degrees about z gives {0, 0, 1, 1.5708, 0, 1, 0, 0, 0, 0, 1, 0}. The caller must supply
        // 12 floats for this kind and 4 otherwise.
        const float three[12] = {angleAxis[1], angleAxis[2], angleAxis[3], angleAxis[0] * kDegree, 0, 1, 0, 0,
                                 0,            0,            1,            0};
        std::copy(three, three + 12, rotation);
    } else {
        std::copy(angleAxis, angleAxis + 4, rotation);
    }
    // The rotation array is written even for an unknown node, but only a real node returns 1.
    return n ? 1 : 0;
}

int32_t GetNodeScale(const DaeModel* model, int32_t node, float scale[3]) {
    return NodeTriple(model, node, scale, 1.0f, TransformScale);
}

DaeMaterialInfo* GetMaterial(const DaeModel* model, int32_t material) {
    if (!model || material < 0 || static_cast<size_t>(material) >= Model(model)->materials.size()) return nullptr;
    try {
        // The caller receives a new record; a failed allocation yields null instead of an
        // exception.
        return new MaterialRecord(Model(model)->materials[material]);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int32_t GetSubsetMaterial(const DaeModel* model, int32_t mesh, int32_t subset) {
    const ColladaMesh* m = MeshAt(model, mesh);
    // An out-of-range subset gives -1, the same answer as a subset without a material.
    if (!m || subset < 0 || static_cast<size_t>(subset) >= m->subsetMaterials.size()) return -1;
    return m->subsetMaterials[subset];
}

}  // namespace

// The entries are positional, so their order must follow the fields of DaeModelOps; the trailing
// numbers count the slots.
const DaeModelOps kColladaOperations = {
    MeshArray<float, &ColladaMesh::positions, 3>,                      // 0
    MeshArray<int32_t, &ColladaMesh::triangles, 3>,                    // 1
    MeshArray<float, &ColladaMesh::texCoords, 2>,                      // 2
    GetTexFaces,                                                       // 3
    nullptr,                                                           // 4
    MeshArray<float, &ColladaMesh::normals, 3>,                        // 5
    GetNormalFaces,                                                    // 6
    MeshArray<int32_t, &ColladaMesh::triangleRanges, 2>,               // 7
    MeshArray<int32_t, &ColladaMesh::texFaceRanges, 2>,                // 8
    MeshArray<char, &ColladaMesh::subsetNames, DAE_SUBSET_NAME_STRIDE>,  // 9
    GetNodeName,                                                       // 10
    GetNodeMatrix,                                                     // 11
    GetNodePosition,                                                   // 12
    GetNodeRotationKind,                                               // 13
    GetNodeRotation,                                                   // 14
    GetNodeScale,                                                      // 15
    GetMaterial,                                                       // 16
    GetSubsetMaterial,                                                 // 17
};
