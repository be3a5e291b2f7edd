// The COLLADA plug-in as the engine's two COLLADA loaders use it
// (VRNewMesh::LoadDAE merges a model into one mesh, VRCharacter::LoadDAE
// makes one component per node): the module, loaded once per process; the
// model it reads, given back on every way out; and what both loaders take
// from a model. The module is trusted for nothing it answers: negative
// counts count as none, and every index and range is checked against the
// arrays it names before anything is copied.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "meshes/formats/DaePlugin.h"

class VRObj;

// The message the loaders report, with no detail, when no module with the
// four exports and this build's interface version can be loaded.
constexpr const char* kDaePluginLoadError = "Cannot load " DAE_PLUGIN_FILE_NAME;

// Nodes deeper than this below the top of the model's tree are hung at the
// top instead: the scene graph draws and walks its trees by recursion.
constexpr int32_t kDaeMaxNodeDepth = 1024;

// The module's exports that the loaders call.
struct DaePluginExports {
    DaeCreateDataFunction createData = nullptr;
    DaeDeleteDataFunction deleteData = nullptr;
    DaeCreateMaterialFunction createMaterial = nullptr;
    DaeDeleteMaterialFunction deleteMaterial = nullptr;
    // Null for a module without it.
    DaeCreateDataFromDescriptorFunction createDataFromDescriptor = nullptr;
};

// The module, loaded on first use by its full path from the engine's own
// folder (PluginFolder()), as every plug-in is: never from a folder that
// scripts, their downloads or their models reach, so that no file they bring
// runs as code. It must have the four exports and this build's interface
// version, and it stays loaded; a failed attempt is tried again by the next
// load. Null after reporting kDaePluginLoadError.
const DaePluginExports* LoadDaePlugin();

// LoadDaePlugin from `folder` in place of the engine's: for the programs that
// link the engine libraries and bring a module of their own (the loaders'
// tests and benchmarks). Nothing of the engine calls it, and libqemengine.so
// does not export it. Once a module is loaded, that one, whatever `folder`.
const DaePluginExports* LoadDaePluginFrom(const std::string& folder);

// The texts a loader reports its failures with. Each is followed by a
// detail: the model's name, but the reason for `refused`.
struct DaeLoaderMessages {
    const char* notFound;   // the module read no model
    const char* loadError;  // a model without nodes or without meshes
    const char* refused;    // a file the scripts may not read
    const char* tooLarge;   // a model larger than daeLargestModelSize allows
};

// One mesh of a model as the loaders take it. Arrays are whole entries (3
// floats a position or normal, 2 a texture coordinate, 3 indexes a face).
// Faces that name a position, normal or texture coordinate the mesh does
// not have are left out, and within a subset whose triangles and texture
// faces pair one to one, the face they pair with goes too; the subsets'
// runs follow the faces that stay and lie inside them.
struct DaeMesh {
    struct Subset {
        int32_t first = 0;  // first triangle
        int32_t count = 0;
        int32_t textureFirst = 0;  // first texture face
        int32_t textureCount = 0;
        std::string name;  // at most kSubsetStringSize bytes
        // The module's material when it names one of the loader's, else 0.
        int32_t material = 0;
    };
    std::vector<float> positions;
    std::vector<float> texCoords;
    std::vector<float> normals;
    std::vector<int32_t> triangles;
    std::vector<int32_t> texFaces;
    // One per triangle, or none: normal faces that do not cover the
    // triangles exactly are not taken.
    std::vector<int32_t> normalFaces;
    std::vector<Subset> subsets;
};

// A model read by the module; deleteDAEData gets it back when this goes.
class DaeModelFile {
public:
    // Loads the module and reads the model `name` (under the base folder).
    // Null after one error: kDaePluginLoadError, `refused` for a file the
    // scripts may not read, `notFound` when the module reads no model,
    // `tooLarge` for a model that the module refused as too large for its
    // file or that is (its size counted from the module's counts, before
    // anything is made of it), `loadError` for a model without nodes or
    // meshes.
    static std::unique_ptr<DaeModelFile> Open(const std::string& name, const DaeLoaderMessages& messages);
    ~DaeModelFile();
    DaeModelFile(const DaeModelFile&) = delete;
    DaeModelFile& operator=(const DaeModelFile&) = delete;

    // Counts of 0 or more.
    int32_t NodeCount() const { return m_nodeCount; }
    int32_t MeshCount() const { return m_meshCount; }
    int32_t MaterialCount() const { return m_materialCount; }
    // The loaders' material count: the model's, or 1 for the default
    // material that a model without materials gets.
    int32_t MaterialsMade() const { return m_materialCount > 0 ? m_materialCount : 1; }
    int32_t UpAxis() const;
    // Each node's parent: -1, or a node that does not have it among its
    // own ancestors and leaves it at most kDaeMaxNodeDepth deep. A parent
    // that breaks a rule becomes -1.
    const std::vector<int32_t>& Parents() const { return m_parents; }
    // The node mesh k hangs on: node 0 when the model names no node.
    int32_t MeshNode(int32_t k) const;
    // The node's name, at most kSubsetStringSize - 1 bytes.
    std::string NodeName(int32_t i) const;

    // MaterialsMade() materials into `materials` (replacing what it
    // held): the default one (grey, opaque) for a model without any; else
    // each from the module's record, the given colour components, the
    // shininess when given and the transparency (0 without
    // `keepTransparency`) with the colours' alpha at 1 minus it, the
    // diffuse texture (diffuse made white) and the second texture looked
    // up and bound. Each record goes back to the module.
    void ReadMaterials(VRMaterialArray& materials, bool keepTransparency) const;
    // Mesh k's geometry and subsets, checked as DaeMesh says.
    DaeMesh ReadMesh(int32_t k) const;
    // The values of mesh k's arrays as the module counts them, in DaeMesh's
    // order (positions, texture coordinates, normals, triangles, texture
    // faces, normal faces), and its subsets: at least what ReadMesh keeps
    // of each.
    std::array<size_t, 7> MeshSizes(int32_t k) const;

    // Gives node i the module's position, rotation and scale, then lets
    // its matrix supersede them: the node's rotation becomes the matrix
    // (in column order) without its translation, its position the
    // translation, its scale 1. The whole matrix goes into `transform`.
    // No GL context is needed.
    void PlaceNode(int32_t i, VRObj& node, float* transform) const;
    // Each node's world matrix, the nodes placed as PlaceNode does under a
    // root turned by TurnRoot, each node's matrix its parent's times its
    // own: the matrices a draw of that tree computes, without drawing.
    std::vector<std::array<float, 16>> WorldMatrices() const;
    // Turns the root to the model's up axis: X up +90 degrees about z, Z
    // up -90 degrees about x, Y up not at all.
    void TurnRoot(VRObj& root) const;

    // Tells the scene callback, when one is set, that mesh k is next.
    void ReportProgress(int32_t k) const;

private:
    DaeModelFile(const DaePluginExports& plugin, DaeModel* model);
    // The model's size as daeLargestModelSize counts it, counted up to
    // `largest` (past it, any size beyond).
    uint64_t Size(uint64_t largest) const;
    void CheckParents();

    const DaePluginExports& m_plugin;
    DaeModel* m_model;
    const DaeModelOps m_ops;  // null operations where the module has none
    int32_t m_nodeCount = 0;
    int32_t m_meshCount = 0;
    int32_t m_materialCount = 0;
    std::vector<int32_t> m_parents;
};
