// A COLLADA model through the plug-in, merged into one mesh: every mesh of
// the model placed in the world by its node, one subset per subset of each.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "meshes/formats/DaeLoader.h"
#include "scene/EngineMath.h"

namespace {

constexpr DaeLoaderMessages kMeshMessages = {"VRNewMesh - File not found: ", "VRNewMesh - Error while loading file: ",
                                             "VRNewMesh: File refused:", "VRNewMesh - Model too large for its file: "};

// Appends the entries of `from` to `to`, each index raised by `offset`.
void AppendRaised(std::vector<int32_t>& to, const std::vector<int32_t>& from, size_t offset) {
    const auto raise = static_cast<int32_t>(offset);
    for (const int32_t index : from) to.push_back(index + raise);
}

// Every mesh of the model into `mesh`, placed in the world by its node.
void MergeMeshes(const DaeModelFile& model, VRNewMesh& mesh) {
    // Counted first, so that each array is made once; each mesh is then
    // read and merged in turn, so that no more than one is held apart.
    std::array<size_t, 7> sizes = {};
    for (int32_t k = 0; k < model.MeshCount(); ++k) {
        const std::array<size_t, 7> counts = model.MeshSizes(k);
        for (size_t c = 0; c < sizes.size(); ++c) sizes[c] += counts[c];
    }
    mesh.positions.reserve(sizes[0]);
    mesh.texCoords.reserve(sizes[1]);
    mesh.vertexNormals.reserve(sizes[2]);
    mesh.triangles.reserve(sizes[3]);
    mesh.textureIndexes.reserve(sizes[4]);
    mesh.normalIndexes.reserve(sizes[5]);
    mesh.subsets.reserve(sizes[6]);

    const std::vector<std::array<float, 16>> world = model.WorldMatrices();
    for (int32_t k = 0; k < model.MeshCount(); ++k) {
        model.ReportProgress(k);
        const DaeMesh part = model.ReadMesh(k);
        const float* w = world[size_t(model.MeshNode(k))].data();
        float normalMatrix[16];
        if (MatrixInverseTranspose4(w, normalMatrix) != 0) MatrixIdentity4(normalMatrix);

        const size_t vertexBase = mesh.positions.size() / 3, texCoordBase = mesh.texCoords.size() / 2,
                     normalBase = mesh.vertexNormals.size() / 3;
        const int32_t triangleBase = int32_t(mesh.triangles.size() / 3),
                      texFaceBase = int32_t(mesh.textureIndexes.size() / 3);
        for (size_t v = 0; v < part.positions.size(); v += 3) {
            float p[3];
            MatrixTransformPoint(w, &part.positions[v], p);
            mesh.positions.insert(mesh.positions.end(), p, p + 3);
        }
        for (size_t v = 0; v < part.normals.size(); v += 3) {
            float n[3];
            MatrixTransformPoint(normalMatrix, &part.normals[v], n);
            NormalizeIfNonZero(n);
            mesh.vertexNormals.insert(mesh.vertexNormals.end(), n, n + 3);
        }
        mesh.texCoords.insert(mesh.texCoords.end(), part.texCoords.begin(), part.texCoords.end());
        AppendRaised(mesh.triangles, part.triangles, vertexBase);
        AppendRaised(mesh.textureIndexes, part.texFaces, texCoordBase);
        AppendRaised(mesh.normalIndexes, part.normalFaces, normalBase);

        for (const DaeMesh::Subset& from : part.subsets) {
            VRMeshSubset& s = mesh.subsets.emplace_back();
            s.wrapMode = kWrapRepeat;
            s.firstIndex = (from.first + triangleBase) * 3;
            s.triangleCount = from.count;
            s.firstTextureIndex = (from.textureFirst + texFaceBase) * 3;
            s.textureTriangleCount = from.textureCount;
            s.SetDescription(from.name.c_str(), from.name.size());
            s.materialIndex = from.material;
        }
    }
    mesh.vertexCount = int32_t(mesh.positions.size() / 3);
    mesh.texCoordCount = int32_t(mesh.texCoords.size() / 2);
    mesh.vertexNormalCount = int32_t(mesh.vertexNormals.size() / 3);
    mesh.triangleCount = int32_t(mesh.triangles.size() / 3);
    mesh.textureIndexCount = int32_t(mesh.textureIndexes.size() / 3);
    mesh.separateNormalIndexes = mesh.normalIndexes.empty() ? 0 : 1;
}

}  // namespace

int32_t VRNewMesh::LoadDAE(const char* name, int32_t flags) {
    std::unique_ptr<DaeModelFile> model = DaeModelFile::Open(name ? name : "", kMeshMessages);
    if (!model) return -1;

    Init();
    smoothingGroupsFlag = 0;
    frameCount = 1;
    materials = std::make_shared<VRMaterialArray>();
    model->ReadMaterials(*materials, false);
    MergeMeshes(*model, *this);
    // The module's model goes before Finalize adds the mesh's own arrays.
    model.reset();
    Finalize(flags);
    return 0;
}
