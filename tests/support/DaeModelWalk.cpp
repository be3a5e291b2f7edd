#include "support/DaeModelWalk.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace qemtest {

namespace {

template <typename T, typename Op>
std::vector<T> Copy(const DaeModel& model, Op op, int32_t mesh, int32_t group) {
    int32_t count = -1;
    const T* values = op(&model, mesh, &count);
    if (count <= 0 || !values) return {};
    return std::vector<T>(values, values + static_cast<size_t>(count) * group);
}

bool IndexesInside(const std::vector<int32_t>& indexes, size_t size) {
    for (const int32_t i : indexes)
        if (i < 0 || static_cast<size_t>(i) >= size) return false;
    return true;
}

bool RangesInside(const std::vector<int32_t>& ranges, size_t size) {
    for (size_t k = 0; k + 1 < ranges.size(); k += 2)
        if (ranges[k] < 0 || ranges[k + 1] < 0 || static_cast<size_t>(ranges[k]) + ranges[k + 1] > size) return false;
    return true;
}

std::string MeshFault(const DaeModel& model, int32_t mesh) {
    const DaeMeshView v = ReadDaeMesh(model, mesh);
    std::ostringstream where;
    where << "mesh " << mesh << ": ";
    const size_t positions = v.positions.size() / 3;
    if (!IndexesInside(v.triangles, positions)) return where.str() + "a triangle index outside the positions";
    if (!IndexesInside(v.texFaces, v.texCoords.size() / 2)) return where.str() + "a texture face outside";
    if (!v.normalFaces.empty() && !IndexesInside(v.normalFaces, v.normals.size() / 3))
        return where.str() + "a normal face outside";
    if (v.normalFaces.empty() && !v.normals.empty() && v.normals.size() / 3 != positions)
        return where.str() + "normals that do not follow the positions";
    const size_t subsets = v.subsetNames.size();
    if (v.triangleRanges.size() != 2 * subsets || v.texFaceRanges.size() != 2 * subsets)
        return where.str() + "subset ranges for another number of subsets";
    if (!RangesInside(v.triangleRanges, v.triangles.size() / 3)) return where.str() + "a triangle range outside";
    if (!RangesInside(v.texFaceRanges, v.texFaces.size() / 3)) return where.str() + "a texture face range outside";
    for (const int32_t m : v.subsetMaterials)
        if (m < -1 || m >= model.materialCount) return where.str() + "a subset material outside";
    return "";
}

bool Finite(const float* values, int n) {
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(values[k])) return false;
    return true;
}

std::string NodeFault(const DaeModel& model, int32_t node) {
    const DaeModelOps& ops = *model.operations;
    std::ostringstream where;
    where << "node " << node << ": ";
    const char* name = ops.GetNodeName(&model, node);
    if (!name) return where.str() + "a null name";
    volatile size_t length = std::strlen(name);
    (void)length;
    float matrix[16], position[3], rotation[12], scale[3];
    ops.GetNodeMatrix(&model, node, matrix);
    ops.GetNodePosition(&model, node, position);
    const int32_t kind = ops.GetNodeRotationKind(&model, node);
    ops.GetNodeRotation(&model, node, kind, rotation);
    ops.GetNodeRotation(&model, node, DAE_ROTATION_THREE_AXES, rotation);
    ops.GetNodeScale(&model, node, scale);
    if (Finite(matrix, 16) && !Finite(rotation, 12)) return where.str() + "a rotation that is no number";
    return "";
}

}  // namespace

DaeMeshView ReadDaeMesh(const DaeModel& model, int32_t mesh) {
    const DaeModelOps& ops = *model.operations;
    DaeMeshView v;
    // The subset count comes from the names.
    int32_t subsets = 0;
    const char* names = ops.GetSubsetNames(&model, mesh, &subsets);
    for (int32_t s = 0; s < subsets && names; ++s) {
        const char* name = names + static_cast<size_t>(s) * DAE_SUBSET_NAME_STRIDE;
        v.subsetNames.emplace_back(name, strnlen(name, DAE_SUBSET_NAME_STRIDE));
        v.subsetMaterials.push_back(ops.GetSubsetMaterial(&model, mesh, s));
    }
    v.positions = Copy<float>(model, ops.GetPositions, mesh, 3);
    v.triangles = Copy<int32_t>(model, ops.GetTriangles, mesh, 3);
    v.texCoords = Copy<float>(model, ops.GetTexCoords, mesh, 2);
    v.texFaces = Copy<int32_t>(model, ops.GetTexFaces, mesh, 3);
    v.normals = Copy<float>(model, ops.GetNormals, mesh, 3);
    v.normalFaces = Copy<int32_t>(model, ops.GetNormalFaces, mesh, 3);
    // Asked as the engine asks: without a count, for as many subsets.
    const int32_t* ranges = ops.GetSubsetTriangleRanges(&model, mesh, nullptr);
    if (ranges) v.triangleRanges.assign(ranges, ranges + 2 * subsets);
    ranges = ops.GetSubsetTexFaceRanges(&model, mesh, nullptr);
    if (ranges) v.texFaceRanges.assign(ranges, ranges + 2 * subsets);
    return v;
}

std::string DaeModelFault(const DaeModel& model, DaeDeleteMaterialFunction deleteMaterial) {
    if (!model.operations) return "no operations";
    const DaeModelOps& ops = *model.operations;
    if (ops.Reserved4) return "slot 4 is not null";
    if (model.nodeCount < 0 || model.meshCount < 0 || model.materialCount < 0) return "a negative count";
    if (model.upAxis < DAE_UP_X || model.upAxis > DAE_UP_Z) return "an unknown up axis";
    for (int32_t n = 0; n < model.nodeCount; ++n)
        if (model.parents[n] < -1 || model.parents[n] >= n) return "a parent that is not an earlier node";
    for (int32_t m = 0; m < model.meshCount; ++m)
        if (model.meshNodes[m] < 0 || model.meshNodes[m] >= model.nodeCount) return "a mesh on no node";
    for (int32_t n = -1; n <= model.nodeCount; ++n) {
        const std::string fault = NodeFault(model, n);
        if (!fault.empty()) return fault;
    }
    for (int32_t m = 0; m < model.meshCount; ++m) {
        const std::string fault = MeshFault(model, m);
        if (!fault.empty()) return fault;
    }
    // Just outside: nothing.
    for (const int32_t m : {-1, model.meshCount}) {
        int32_t count = 7;
        if (ops.GetPositions(&model, m, &count) || count != 0) return "positions of a mesh that does not exist";
        if (ops.GetSubsetNames(&model, m, &count) || count != 0) return "subsets of a mesh that does not exist";
        if (ops.GetSubsetMaterial(&model, m, 0) != -1) return "a material of a mesh that does not exist";
    }
    for (int32_t i = -1; i <= model.materialCount; ++i) {
        DaeMaterialInfo* material = ops.GetMaterial(&model, i);
        const bool exists = i >= 0 && i < model.materialCount;
        if (!material != !exists) return "a material record that should " + std::string(exists ? "" : "not ") + "exist";
        if (material) {
            volatile size_t length = (material->diffuseTexture ? std::strlen(material->diffuseTexture) : 0) +
                                     (material->secondTexture ? std::strlen(material->secondTexture) : 0);
            (void)length;
            if (!(material->transparency >= 0 && material->transparency <= 1)) return "a transparency outside 0..1";
        }
        deleteMaterial(material);
    }
    return "";
}

}  // namespace qemtest
