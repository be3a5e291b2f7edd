// What the engine is handed of a model: the interface's fields, the check
// of its promises and the material records.
#include <algorithm>
#include <iterator>

#include "ColladaModel.h"

// The names are member-initialized before the body runs, so the c_str pointers taken below point
// into this record's own strings; copying is deleted so those pointers cannot end up in a record
// that does not own them.
MaterialRecord::MaterialRecord(const ColladaMaterial& material)
    : DaeMaterialInfo(), diffuseName(material.diffuseTexture), secondName(material.secondTexture) {
    std::copy(std::begin(material.ambient), std::end(material.ambient), ambient);
    std::copy(std::begin(material.diffuse), std::end(material.diffuse), diffuse);
    std::copy(std::begin(material.emission), std::end(material.emission), emission);
    std::copy(std::begin(material.specular), std::end(material.specular), specular);
    shininess = material.shininess;
    transparency = material.transparency;
    // An empty texture name becomes a null pointer, not an empty string.
    diffuseTexture = diffuseName.empty() ? nullptr : diffuseName.c_str();
    secondTexture = secondName.empty() ? nullptr : secondName.c_str();
}

// The parents and meshNodes pointers refer to the vectors' buffers, so any later push_back could
// reallocate and leave them dangling; tooLarge is always cleared here.
void ColladaModel::Publish(int32_t axis) {
    operations = &kColladaOperations;
    nodeCount = static_cast<int32_t>(nodes.size());
    parents = parentIndexes.data();
    meshCount = static_cast<int32_t>(meshNodeIndexes.size());
    meshNodes = meshNodeIndexes.data();
    materialCount = static_cast<int32_t>(materials.size());
    upAxis = axis;
    tooLarge = 0;
}

// Each interface mesh counts its geometry's triangles, so a 12-triangle geometry held by three
// meshes adds 36, plus DAE_NODE_SIZE for every node.
uint64_t ColladaModel::Size() const {
    uint64_t size = uint64_t{DAE_NODE_SIZE} * nodes.size();
    for (size_t m = 0; m < meshGeometries.size(); ++m) size += Mesh(m).triangles.size() / 3;
    return size;
}

std::unique_ptr<ColladaModel> EmptyColladaModel(int32_t upAxis, bool tooLarge) {
    auto model = std::make_unique<ColladaModel>();
    model->Publish(upAxis);
    // Set after Publish because Publish always resets tooLarge to 0.
    model->tooLarge = tooLarge ? 1 : 0;
    return model;
}

namespace {

bool Inside(int64_t index, size_t size) {
    // Comparing in 64 bits rejects negative indexes such as -1 and works for sizes beyond int32.
    return index >= 0 && static_cast<uint64_t>(index) < size;
}

// Ranges are (first, count) pairs, one per subset; the sum is taken in 64 bits so it cannot
// overflow. With size 6, {0, 4, 4, 2} passes and {0, 4, 4, 3} fails.
bool RangesInside(const std::vector<int32_t>& ranges, size_t subsets, size_t size) {
    if (ranges.size() != 2 * subsets) return false;
    for (size_t k = 0; k < ranges.size(); k += 2)
        if (ranges[k] < 0 || ranges[k + 1] < 0 || static_cast<uint64_t>(ranges[k]) + ranges[k + 1] > size)
            return false;
    return true;
}

bool MeshKeepsPromises(const ColladaMesh& mesh, size_t materials) {
    const size_t positions = mesh.positions.size() / 3;
    const size_t triangles = mesh.triangles.size() / 3;
    const size_t subsets = mesh.subsetMaterials.size();
    if (mesh.positions.size() % 3 || mesh.triangles.size() % 3 || positions > kMaxMeshPositions ||
        triangles > kMaxMeshPositions)
        return false;
    if (!mesh.texCoords.empty() && mesh.texCoords.size() != 2 * positions) return false;
    if (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size()) return false;
    for (const int32_t i : mesh.triangles)
        if (!Inside(i, positions)) return false;
    if (!RangesInside(mesh.triangleRanges, subsets, triangles) ||
        !RangesInside(mesh.texFaceRanges, subsets, mesh.texCoords.empty() ? 0 : triangles))
        return false;
    if (mesh.subsetNames.size() != subsets * DAE_SUBSET_NAME_STRIDE) return false;
    for (size_t s = 0; s < subsets; ++s) {
        // Each name slot's last byte must be '\0', so every name is terminated within its stride.
        if (mesh.subsetNames[(s + 1) * DAE_SUBSET_NAME_STRIDE - 1] != '\0') return false;
        // -1 marks a subset with no material.
        if (mesh.subsetMaterials[s] != -1 && !Inside(mesh.subsetMaterials[s], materials)) return false;
    }
    return true;
}

}  // namespace

bool ColladaModel::KeepsPromises() const {
    // Counts are limited to int32 because Publish stores them in int32 fields.
    if (nodes.size() > 0x7fffffff || meshNodeIndexes.size() > 0x7fffffff || materials.size() > 0x7fffffff ||
        parentIndexes.size() != nodes.size() || meshGeometries.size() != meshNodeIndexes.size())
        return false;
    for (size_t n = 0; n < nodes.size(); ++n)
        if (parentIndexes[n] != -1 && !Inside(parentIndexes[n], n)) return false;
    for (const ColladaMesh& geometry : geometries)
        if (!MeshKeepsPromises(geometry, materials.size())) return false;
    for (size_t m = 0; m < meshNodeIndexes.size(); ++m)
        if (!Inside(meshNodeIndexes[m], nodes.size()) || !Inside(meshGeometries[m], geometries.size())) return false;
    for (const ColladaMaterial& material : materials)
        if (!(material.transparency >= 0 && material.transparency <= 1)) return false;
    return true;
}
