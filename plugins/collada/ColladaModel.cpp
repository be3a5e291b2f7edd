#include "ColladaModel.h"

#include <assimp/ColladaMetaData.h>
#include <assimp/cimport.h>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "ColladaDocument.h"
#include "ColladaTransparency.h"

namespace {

// assimp's name for a node with no name attribute.
constexpr char kAutoNamePrefix[] = "$ColladaAutoName$_";

std::string Text(const aiString& s) {
    return std::string(s.C_Str());
}

// The node's name attribute, else its id, else its sid, else "".
std::string NodeName(const aiNode& node) {
    std::string name = Text(node.mName);
    if (name.compare(0, sizeof kAutoNamePrefix - 1, kAutoNamePrefix) != 0) return name;
    aiString id;
    if (node.mMetaData && (node.mMetaData->Get(AI_METADATA_COLLADA_ID, id) ||
                           node.mMetaData->Get(AI_METADATA_COLLADA_SID, id)))
        return Text(id);
    return {};
}

bool IsTriangle(const aiMesh& mesh, const aiFace& face) {
    return face.mNumIndices == 3 && face.mIndices && face.mIndices[0] < mesh.mNumVertices &&
           face.mIndices[1] < mesh.mNumVertices && face.mIndices[2] < mesh.mNumVertices;
}

bool HasTriangles(const aiMesh* mesh) {
    if (!mesh || !mesh->mVertices || !mesh->mFaces) return false;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        if (IsTriangle(*mesh, mesh->mFaces[f])) return true;
    return false;
}

void AppendSubsetName(ColladaMesh& mesh, const std::string& name) {
    const size_t at = mesh.subsetNames.size();
    mesh.subsetNames.resize(at + DAE_SUBSET_NAME_STRIDE, '\0');
    std::memcpy(mesh.subsetNames.data() + at, name.data(), std::min<size_t>(name.size(), DAE_SUBSET_NAME_STRIDE - 1));
}

class ModelBuilder {
public:
    ModelBuilder(const aiScene& scene, ColladaModel& model, const MaterialOpacities& opacities)
        : m_scene(scene), m_model(model), m_opacities(opacities) {}

    void AddMaterials() {
        for (unsigned i = 0; i < m_scene.mNumMaterials; ++i) {
            m_materialNames.push_back(MaterialName(m_scene.mMaterials[i]));
            ColladaMaterial material = m_scene.mMaterials[i] ? ReadMaterial(*m_scene.mMaterials[i]) : ColladaMaterial();
            // The document's own reading of the effect, where there is one,
            // wins over assimp's.
            const auto opacity = m_opacities.find(m_materialNames.back());
            if (opacity != m_opacities.end()) material.transparency = 1.0f - opacity->second;
            m_model.materials.push_back(std::move(material));
        }
    }

    // The root stands for the visual scene; its children are the top
    // nodes. Depth first, each node before its children, children in the
    // order of the document. Without `meshes` the nodes carry none.
    void AddNodes(bool meshes) {
        std::vector<std::pair<const aiNode*, int32_t>> pending;
        const aiNode* root = m_scene.mRootNode;
        for (unsigned i = root->mNumChildren; i-- > 0;) pending.emplace_back(root->mChildren[i], -1);
        while (!pending.empty()) {
            const auto [node, parent] = pending.back();
            pending.pop_back();
            if (!node) continue;
            const int32_t index = static_cast<int32_t>(m_model.nodes.size());
            ColladaNode added;
            added.name = NodeName(*node);
            std::memcpy(added.matrix, &node->mTransformation.a1, sizeof added.matrix);
            m_model.nodes.push_back(std::move(added));
            m_model.parentIndexes.push_back(parent);
            if (meshes) AddMesh(*node, index);
            for (unsigned i = node->mNumChildren; i-- > 0;) pending.emplace_back(node->mChildren[i], index);
        }
    }

private:
    static void ReadColour(const aiMaterial& material, const char* key, unsigned type, unsigned index, float rgb[3]) {
        aiColor4D c;
        if (aiGetMaterialColor(&material, key, type, index, &c) != AI_SUCCESS) return;
        rgb[0] = c.r;
        rgb[1] = c.g;
        rgb[2] = c.b;
    }

    // An image file's name; embedded images ("*n") have none.
    static std::string TextureName(const aiMaterial& material, aiTextureType type, unsigned index) {
        aiString path;
        if (aiGetMaterialTexture(&material, type, index, &path, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr) != AI_SUCCESS)
            return {};
        std::string name = Text(path);
        return name.empty() || name[0] == '*' ? std::string() : name;
    }

    static ColladaMaterial ReadMaterial(const aiMaterial& material) {
        ColladaMaterial m;
        ReadColour(material, AI_MATKEY_COLOR_AMBIENT, m.ambient);
        ReadColour(material, AI_MATKEY_COLOR_DIFFUSE, m.diffuse);
        ReadColour(material, AI_MATKEY_COLOR_EMISSIVE, m.emission);
        ReadColour(material, AI_MATKEY_COLOR_SPECULAR, m.specular);
        float value;
        if (aiGetMaterialFloat(&material, AI_MATKEY_SHININESS, &value) == AI_SUCCESS) m.shininess = value;
        // Opacity outside 0..1 (or none at all) is not a transparency.
        if (aiGetMaterialFloat(&material, AI_MATKEY_OPACITY, &value) == AI_SUCCESS && std::isfinite(value))
            m.transparency = std::clamp(1.0f - value, 0.0f, 1.0f);
        m.diffuseTexture = TextureName(material, aiTextureType_DIFFUSE, 0);
        m.secondTexture = TextureName(material, aiTextureType_DIFFUSE, 1);
        if (m.secondTexture.empty()) m.secondTexture = TextureName(material, aiTextureType_LIGHTMAP, 0);
        return m;
    }

    static std::string MaterialName(const aiMaterial* material) {
        aiString name;
        if (material && aiGetMaterialString(material, AI_MATKEY_NAME, &name) == AI_SUCCESS) return Text(name);
        return {};
    }

    // One model mesh for the node when any of its meshes has triangles; its
    // geometry is made once for all the nodes with the same assimp meshes.
    void AddMesh(const aiNode& node, int32_t nodeIndex) {
        std::vector<unsigned> parts;
        for (unsigned i = 0; node.mMeshes && i < node.mNumMeshes; ++i) {
            const unsigned m = node.mMeshes[i];
            if (m < m_scene.mNumMeshes && HasTriangles(m_scene.mMeshes[m])) parts.push_back(m);
        }
        if (parts.empty()) return;
        const auto [made, added] = m_geometryOf.try_emplace(parts, -1);
        if (added) made->second = AddGeometry(parts);
        if (made->second < 0) return;
        m_model.meshNodeIndexes.push_back(nodeIndex);
        m_model.meshGeometries.push_back(made->second);
    }

    // The index of the geometry made of the assimp meshes given; -1 when it
    // holds no triangle.
    int32_t AddGeometry(const std::vector<unsigned>& parts) {
        bool anyTexCoords = false;
        bool allNormals = true;
        for (const unsigned m : parts) {
            anyTexCoords = anyTexCoords || m_scene.mMeshes[m]->mTextureCoords[0];
            allNormals = allNormals && m_scene.mMeshes[m]->mNormals;
        }
        ColladaMesh mesh;
        for (const unsigned m : parts) AddSubset(mesh, *m_scene.mMeshes[m], anyTexCoords, allNormals);
        if (mesh.subsetMaterials.empty()) return -1;
        m_model.geometries.push_back(std::move(mesh));
        return int32_t(m_model.geometries.size() - 1);
    }

    // Subsets without texture coordinates beside ones with get (0, 0)
    // corners; normals are given for all subsets or for none.
    void AddSubset(ColladaMesh& mesh, const aiMesh& part, bool texCoords, bool normals) {
        const size_t base = mesh.positions.size() / 3;
        const size_t first = mesh.triangles.size() / 3;
        if (part.mNumVertices > kMaxMeshPositions - base || part.mNumFaces > kMaxMeshPositions - first) return;
        for (unsigned f = 0; f < part.mNumFaces; ++f) {
            const aiFace& face = part.mFaces[f];
            if (!IsTriangle(part, face)) continue;
            for (int k = 0; k < 3; ++k) mesh.triangles.push_back(static_cast<int32_t>(base + face.mIndices[k]));
        }
        const int32_t count = static_cast<int32_t>(mesh.triangles.size() / 3 - first);
        for (unsigned v = 0; v < part.mNumVertices; ++v) {
            const aiVector3D& p = part.mVertices[v];
            mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
            if (texCoords) {
                const aiVector3D uv = part.mTextureCoords[0] ? part.mTextureCoords[0][v] : aiVector3D();
                mesh.texCoords.insert(mesh.texCoords.end(), {uv.x, uv.y});
            }
            if (normals) {
                const aiVector3D& n = part.mNormals[v];
                mesh.normals.insert(mesh.normals.end(), {n.x, n.y, n.z});
            }
        }
        mesh.triangleRanges.insert(mesh.triangleRanges.end(), {static_cast<int32_t>(first), count});
        if (texCoords)
            mesh.texFaceRanges.insert(mesh.texFaceRanges.end(), {static_cast<int32_t>(first), count});
        else
            mesh.texFaceRanges.insert(mesh.texFaceRanges.end(), {0, 0});
        const bool known = part.mMaterialIndex < m_model.materials.size();
        mesh.subsetMaterials.push_back(known ? static_cast<int32_t>(part.mMaterialIndex) : -1);
        const std::string materialName = known ? m_materialNames[part.mMaterialIndex] : std::string();
        AppendSubsetName(mesh, materialName.empty() ? Text(part.mName) : materialName);
    }

    const aiScene& m_scene;
    ColladaModel& m_model;
    const MaterialOpacities& m_opacities;
    std::vector<std::string> m_materialNames;
    // The geometry made of each list of assimp meshes (-1: none).
    std::map<std::vector<unsigned>, int32_t> m_geometryOf;
};

}  // namespace

std::unique_ptr<ColladaModel> BuildColladaModel(const aiScene* scene, int32_t upAxis,
                                                const MaterialOpacities& opacities) {
    auto model = std::make_unique<ColladaModel>();
    // A scene that assimp marks incomplete has no geometry of its own.
    if (scene && scene->mRootNode) {
        ModelBuilder builder(*scene, *model, opacities);
        builder.AddMaterials();
        builder.AddNodes(!(scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE));
    }
    model->Publish(upAxis);
    return model;
}

std::unique_ptr<ColladaModel> ImportColladaModel(const ColladaDocument& document) {
    if (!document.readable) return BuildColladaModel(nullptr, document.upAxis);
    const MaterialOpacities opacities = ReadMaterialOpacities(document.bytes);
    aiPropertyStore* properties = aiCreatePropertyStore();
    // Coordinates stay as written (the engine turns the model by upAxis);
    // names are the document's; a scene without geometry stays without.
    aiSetImportPropertyInteger(properties, AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
    aiSetImportPropertyInteger(properties, AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, 1);
    aiSetImportPropertyInteger(properties, AI_CONFIG_IMPORT_NO_SKELETON_MESHES, 1);
    // The "dae" hint picks the COLLADA importer whatever the file is called.
    const aiScene* scene =
        aiImportFileFromMemoryWithProperties(document.bytes.data(), static_cast<unsigned>(document.bytes.size()),
                                             aiProcess_Triangulate | aiProcess_SortByPType, "dae", properties);
    aiReleasePropertyStore(properties);
    std::unique_ptr<ColladaModel> model = BuildColladaModel(scene, document.upAxis, opacities);
    if (scene) aiReleaseImport(scene);
    return model;
}
