// The model the plug-in answers: the nodes, meshes and materials of one
// COLLADA document, copied out of assimp's scene into the arrays that the
// interface hands out, so that the scene can go at once. A geometry that
// several nodes hold (instanced again, or on a node instanced again) is
// held once, whatever the number of meshes that answer it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "meshes/formats/DaePlugin.h"

struct aiScene;
struct ColladaDocument;

// Counts of a mesh's positions and triangles stay below this, so that
// three times any index or count fits an int32.
constexpr size_t kMaxMeshPositions = 0x7fffffff / 4;

struct ColladaNode {
    std::string name;
    // The local transform, row by row.
    float matrix[16];
};

// The geometry of a node: its subsets are the node's assimp meshes (assimp
// makes one per material), their positions one after the other.
struct ColladaMesh {
    std::vector<float> positions;
    std::vector<int32_t> triangles;
    // Empty, or one (u, v) per position; texture faces are the triangles.
    std::vector<float> texCoords;
    // Empty, or one normal per position.
    std::vector<float> normals;
    std::vector<int32_t> triangleRanges;
    std::vector<int32_t> texFaceRanges;
    std::vector<char> subsetNames;
    std::vector<int32_t> subsetMaterials;
};

// Colours and shininess of DAE_NOT_GIVEN are not given.
struct ColladaMaterial {
    float ambient[3] = {DAE_NOT_GIVEN, DAE_NOT_GIVEN, DAE_NOT_GIVEN};
    float diffuse[3] = {DAE_NOT_GIVEN, DAE_NOT_GIVEN, DAE_NOT_GIVEN};
    float emission[3] = {DAE_NOT_GIVEN, DAE_NOT_GIVEN, DAE_NOT_GIVEN};
    float specular[3] = {DAE_NOT_GIVEN, DAE_NOT_GIVEN, DAE_NOT_GIVEN};
    float shininess = DAE_NOT_GIVEN;
    float transparency = 0;
    // Empty: no texture.
    std::string diffuseTexture;
    std::string secondTexture;
};

struct ColladaModel : DaeModel {
    std::vector<ColladaNode> nodes;
    std::vector<int32_t> parentIndexes;
    // Each geometry once.
    std::vector<ColladaMesh> geometries;
    // Each mesh of the interface: its node and its geometry.
    std::vector<int32_t> meshNodeIndexes;
    std::vector<int32_t> meshGeometries;
    std::vector<ColladaMaterial> materials;

    // Fills the interface's fields from the arrays, which must not change
    // afterwards.
    void Publish(int32_t upAxis);
    // Whether every index and range lies inside the model's own arrays.
    bool KeepsPromises() const;
    // The model's size as daeLargestModelSize counts it: each mesh's
    // triangles, and DAE_NODE_SIZE a node.
    uint64_t Size() const;
    // The mesh's geometry; the mesh must be one of the model's.
    const ColladaMesh& Mesh(size_t mesh) const { return geometries[size_t(meshGeometries[mesh])]; }
};

// An empty model, marked as refused for its size (DaeModel::tooLarge) when
// `tooLarge`.
std::unique_ptr<ColladaModel> EmptyColladaModel(int32_t upAxis, bool tooLarge = false);

// A material record handed to the engine: the texture names point into
// the record's own strings.
struct MaterialRecord : DaeMaterialInfo {
    explicit MaterialRecord(const ColladaMaterial& material = ColladaMaterial());
    MaterialRecord(const MaterialRecord&) = delete;
    MaterialRecord& operator=(const MaterialRecord&) = delete;

    std::string diffuseName;
    std::string secondName;
};

// The model of the document, read by assimp in this process; its content
// as far as assimp could read it (nothing when it could read none).
std::unique_ptr<ColladaModel> ImportColladaModel(const ColladaDocument& document);

// Opacities of materials by the names assimp gives them.
using MaterialOpacities = std::unordered_map<std::string, float>;

// The model of `scene` (null: an empty model); a material named in
// `opacities` takes its opacity from there.
std::unique_ptr<ColladaModel> BuildColladaModel(const aiScene* scene, int32_t upAxis,
                                                const MaterialOpacities& opacities = {});

// The operations of every model.
extern const DaeModelOps kColladaOperations;
