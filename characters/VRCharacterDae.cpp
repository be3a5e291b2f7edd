// COLLADA characters through the plug-in: one component per node of the
// model, each mesh of the model a mesh of the character linked to its node.
#include <algorithm>

#include "characters/VRCharacter.h"
#include "meshes/formats/DaeLoader.h"
#include "scene/EngineServices.h"

namespace {

constexpr DaeLoaderMessages kCharacterMessages = {
    "VRCharacter - File not found: ", "VRCharacter - Error while loading file: ", "VRCharacter - File not found:",
    "VRCharacter - Model too large for its file: "};

// Each node of a character is a component of its own (its object, track
// and name, a couple of kilobytes with its mesh), where a mesh loader
// spends a few bytes on it: a model of a few hundred thousand small nodes,
// small enough for a mesh, would make a character of half a gigabyte. No
// character has this many parts; a model with more is refused.
constexpr int32_t kLargestCharacterComponents = 32768;

// Mesh `mesh` of the character from the model's mesh, sharing the
// character's materials.
void FillMesh(VRNewMesh& mesh, DaeMesh&& part, const std::shared_ptr<VRMaterialArray>& materials) {
    mesh.vertexCount = int32_t(part.positions.size() / 3);
    mesh.positions = std::move(part.positions);
    mesh.texCoordCount = int32_t(part.texCoords.size() / 2);
    mesh.texCoords = std::move(part.texCoords);
    mesh.triangleCount = int32_t(part.triangles.size() / 3);
    mesh.triangles = std::move(part.triangles);
    mesh.textureIndexCount = int32_t(part.texFaces.size() / 3);
    mesh.textureIndexes = std::move(part.texFaces);
    mesh.smoothingGroupsFlag = 0;
    mesh.vertexNormalCount = int32_t(part.normals.size() / 3);
    mesh.vertexNormals = std::move(part.normals);
    mesh.separateNormalIndexes = part.normalFaces.empty() ? 0 : 1;
    mesh.normalIndexes = std::move(part.normalFaces);
    mesh.normalsPresent = 0;
    mesh.subsets.clear();
    mesh.subsets.resize(part.subsets.size());
    for (size_t j = 0; j < part.subsets.size(); ++j) {
        const DaeMesh::Subset& from = part.subsets[j];
        VRMeshSubset& s = mesh.subsets[j];
        s.wrapMode = kWrapRepeat;
        s.materialIndex = from.material;
        s.firstIndex = from.first * 3;
        s.triangleCount = from.count;
        s.firstTextureIndex = from.textureFirst * 3;
        s.textureTriangleCount = from.textureCount;
        s.SetDescription(from.name.c_str(), from.name.size());
    }
    mesh.materials = materials;
    mesh.geometryGiven = 0;
    mesh.shaderFlag = 0;
}

}  // namespace

int32_t VRCharacter::LoadDAE(const std::string& name, int32_t flags) {
    Allocate(0, 0, 0);
    componentCount = 0;
    const std::unique_ptr<DaeModelFile> model = DaeModelFile::Open(name, kCharacterMessages);
    if (!model) return -1;
    if (model->NodeCount() > kLargestCharacterComponents) {
        ReportError(kCharacterMessages.tooLarge, name.c_str());
        return -1;
    }

    const int32_t n = model->NodeCount();
    Allocate(n, model->MeshCount(), model->MaterialsMade());
    componentCount = n;
    parents = model->Parents();
    model->ReadMaterials(*materials, true);

    for (int32_t k = 0; k < meshCount; ++k) {
        model->ReportProgress(k);
        VRNewMesh& mesh = meshes[size_t(k)];
        FillMesh(mesh, model->ReadMesh(k), materials);
        mesh.Finalize(flags);
    }

    ReserveChildNodes();
    for (int32_t i = 0; i < n; ++i) {
        VRObj& node = components[size_t(i)];
        node.id = i;
        model->PlaceNode(i, node, tracks[size_t(i)].defaultTransform);
        HangComponent(i);
        SetName(i, model->NodeName(i));
    }
    for (int32_t k = 0; k < meshCount; ++k) components[size_t(model->MeshNode(k))].LinkToNewMesh(&meshes[size_t(k)]);
    model->TurnRoot(*root);
    return 0;
}
