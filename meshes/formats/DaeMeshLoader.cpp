// A COLLADA model through the plug-in, merged into one mesh: every mesh of
// the model placed in the world by its node, one subset per subset of each.
#include <algorithm>

#include "meshes/VRNewMesh.h"
#include "meshes/formats/DaeLoader.h"
#include "scene/EngineMath.h"

namespace {

constexpr DaeLoaderMessages kMeshMessages = {"VRNewMesh - File not found: ", "VRNewMesh - Error while loading file: ",
                                             "VRNewMesh: File refused:"};

// Appends the entries of `from` to `to`, each index raised by `offset`.
void AppendRaised(std::vector<int32_t>& to, const std::vector<int32_t>& from, size_t offset) {
    const auto raise = static_cast<int32_t>(offset);
    for (const int32_t index : from) to.push_back(index + raise);
}

}  // namespace

int32_t VRNewMesh::LoadDAE(const char* name, int32_t flags) {
    const std::unique_ptr<DaeModelFile> model = DaeModelFile::Open(name ? name : "", kMeshMessages);
    if (!model) return -1;

    Init();
    smoothingGroupsFlag = 0;
    frameCount = 1;
    materials = std::make_shared<VRMaterialArray>();
    model->ReadMaterials(*materials, false);

    // Counted first, so that each array is made once.
    std::vector<DaeMesh> parts(static_cast<size_t>(model->MeshCount()));
    size_t sizes[6] = {};
    for (int32_t k = 0; k < model->MeshCount(); ++k) {
        model->ReportProgress(k);
        DaeMesh& part = parts[size_t(k)] = model->ReadMesh(k);
        const size_t counts[6] = {part.positions.size(), part.texCoords.size(), part.normals.size(),
                                  part.triangles.size(), part.texFaces.size(), part.normalFaces.size()};
        for (int c = 0; c < 6; ++c) sizes[c] += counts[c];
    }
    positions.reserve(sizes[0]);
    texCoords.reserve(sizes[1]);
    vertexNormals.reserve(sizes[2]);
    triangles.reserve(sizes[3]);
    textureIndexes.reserve(sizes[4]);
    normalIndexes.reserve(sizes[5]);

    const std::vector<std::array<float, 16>> world = model->WorldMatrices();
    for (size_t k = 0; k < parts.size(); ++k) {
        const DaeMesh& part = parts[k];
        const float* w = world[size_t(model->MeshNode(int32_t(k)))].data();
        float normalMatrix[16];
        if (MatrixInverseTranspose4(w, normalMatrix) != 0) MatrixIdentity4(normalMatrix);

        const size_t vertexBase = positions.size() / 3, texCoordBase = texCoords.size() / 2,
                     normalBase = vertexNormals.size() / 3;
        const int32_t triangleBase = int32_t(triangles.size() / 3), texFaceBase = int32_t(textureIndexes.size() / 3);
        for (size_t v = 0; v < part.positions.size(); v += 3) {
            float p[3];
            MatrixTransformPoint(w, &part.positions[v], p);
            positions.insert(positions.end(), p, p + 3);
        }
        for (size_t v = 0; v < part.normals.size(); v += 3) {
            float n[3];
            MatrixTransformPoint(normalMatrix, &part.normals[v], n);
            NormalizeIfNonZero(n);
            vertexNormals.insert(vertexNormals.end(), n, n + 3);
        }
        texCoords.insert(texCoords.end(), part.texCoords.begin(), part.texCoords.end());
        AppendRaised(triangles, part.triangles, vertexBase);
        AppendRaised(textureIndexes, part.texFaces, texCoordBase);
        AppendRaised(normalIndexes, part.normalFaces, normalBase);

        for (const DaeMesh::Subset& from : part.subsets) {
            VRMeshSubset& s = subsets.emplace_back();
            s.wrapMode = kWrapRepeat;
            s.firstIndex = (from.first + triangleBase) * 3;
            s.triangleCount = from.count;
            s.firstTextureIndex = (from.textureFirst + texFaceBase) * 3;
            s.textureTriangleCount = from.textureCount;
            s.SetDescription(from.name.c_str(), from.name.size());
            s.materialIndex = from.material;
        }
    }
    vertexCount = int32_t(positions.size() / 3);
    texCoordCount = int32_t(texCoords.size() / 2);
    vertexNormalCount = int32_t(vertexNormals.size() / 3);
    triangleCount = int32_t(triangles.size() / 3);
    textureIndexCount = int32_t(textureIndexes.size() / 3);
    separateNormalIndexes = normalIndexes.empty() ? 0 : 1;

    Finalize(flags);
    return 0;
}
