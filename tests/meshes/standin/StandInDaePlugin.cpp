// A stand-in for the COLLADA plug-in: a module with the plug-in's exports
// whose models are the files the tests write (support/StandInDaeModel.h),
// answered exactly as described. Built in variants:
//   QEM_STANDIN_ABI_VERSION  the interface version it reports
//   QEM_STANDIN_NO_DELETE_MATERIAL  leaves deleteDAEMaterial out
// Every variant also exports standInDaeLive (models and material records
// not given back yet) and standInDaeMaterialsMade (createDAEMaterial calls).
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "meshes/formats/DaePlugin.h"
#include "support/StandInDaeModel.h"

#ifndef QEM_STANDIN_ABI_VERSION
// Unless the build sets another value, daePluginAbiVersion reports the header's own interface
// version.
#define QEM_STANDIN_ABI_VERSION DAE_PLUGIN_ABI_VERSION
#endif

using qemtest::kStandInHeld;
using qemtest::StandInDaeMesh;
using qemtest::StandInDaeModel;

namespace {

// Models and material records handed out and not yet deleted: createDAEData, GetMaterial and
// createDAEMaterial raise it, and deleteDAEData and deleteDAEMaterial lower it.
std::atomic<int32_t> g_live{0};
// Raised on each createDAEMaterial call and never lowered, so it counts calls, not live records.
std::atomic<int32_t> g_materialsMade{0};

// The host only sees the DaeModel base, and Of casts back, which holds only for models made by
// createDAEData. The vectors below back the base's pointer fields, so those pointers stay valid
// until deleteDAEData.
struct StandInModel : DaeModel {
    StandInDaeModel data;
    // A per-model copy, so one model's missing operations leave other models untouched.
    DaeModelOps ops = {};
    std::vector<int32_t> parentIndexes;
    std::vector<int32_t> meshNodeIndexes;
    // One buffer per mesh, in mesh order, with each name in a zero-filled slot of
    // DAE_SUBSET_NAME_STRIDE bytes.
    std::vector<std::vector<char>> subsetNames;
};

// The strings own the texture names, so the base's texture pointers live exactly as long as the
// record.
struct MaterialRecord : DaeMaterialInfo {
    std::string diffuseName, secondName;
};

const StandInModel& Of(const DaeModel* model) { return *static_cast<const StandInModel*>(model); }

// Null for a negative index or one past the held meshes; NodeAt does the same for nodes.
const StandInDaeMesh* MeshAt(const DaeModel* model, int32_t mesh) {
    const auto& meshes = Of(model).data.meshes;
    return mesh >= 0 && size_t(mesh) < meshes.size() ? &meshes[size_t(mesh)] : nullptr;
}

const qemtest::StandInDaeNode* NodeAt(const DaeModel* model, int32_t node) {
    const auto& nodes = Of(model).data.nodes;
    return node >= 0 && size_t(node) < nodes.size() ? &nodes[size_t(node)] : nullptr;
}

// The entries held, or the claimed count when it is below them.
int32_t Answered(int32_t claimed, size_t held) {
    // E.g. with 3 entries held, a claim of kStandInHeld or of 5 answers 3 and a claim of 2 answers
    // 2, so a model can report fewer entries than it holds but not more.
    return claimed == kStandInHeld || claimed >= int32_t(held) ? int32_t(held) : claimed;
}

// The count is in entries of `width` values, e.g. 9 floats of width 3 make 3 positions. The
// pointer covers every value held even when the claim is lower, and is null only when nothing is
// held.
template <class T>
const T* Answer(const std::vector<T>& values, size_t width, int32_t claimed, int32_t* count) {
    if (count) *count = Answered(claimed, values.size() / width);
    return values.empty() ? nullptr : values.data();
}

// `member` picks the mesh's vector and `array` the slot of its counts that holds the claim; an
// unknown mesh answers null and a count of 0.
template <class T, std::vector<T> StandInDaeMesh::*member, int array, size_t width>
const T* MeshArray(const DaeModel* model, int32_t mesh, int32_t* count) {
    const StandInDaeMesh* m = MeshAt(model, mesh);
    if (!m) {
        if (count) *count = 0;
        return nullptr;
    }
    return Answer(m->*member, width, m->counts[array], count);
}

const char* GetSubsetNames(const DaeModel* model, int32_t mesh, int32_t* count) {
    const StandInDaeMesh* m = MeshAt(model, mesh);
    if (count) *count = 0;
    if (!m) return nullptr;
    // The padded per-mesh buffer built in createDAEData, so the host gets one contiguous block of
    // names.
    const std::vector<char>& names = Of(model).subsetNames[size_t(mesh)];
    if (count) *count = Answered(m->counts[qemtest::kStandInSubsetNames], m->subsetNames.size());
    return names.empty() ? nullptr : names.data();
}

const char* GetNodeName(const DaeModel* model, int32_t node) {
    const qemtest::StandInDaeNode* n = NodeAt(model, node);
    return n ? n->name.c_str() : "";
}

template <size_t N>
int32_t CopyOut(const float* from, float* to) {
    if (!to) return 0;
    std::memcpy(to, from, N * sizeof(float));
    return 1;
}

int32_t GetNodeMatrix(const DaeModel* model, int32_t node, float matrix[16]) {
    const qemtest::StandInDaeNode* n = NodeAt(model, node);
    return n ? CopyOut<16>(n->matrix.data(), matrix) : 0;
}

int32_t GetNodePosition(const DaeModel* model, int32_t node, float position[3]) {
    const qemtest::StandInDaeNode* n = NodeAt(model, node);
    return n ? CopyOut<3>(n->position.data(), position) : 0;
}

int32_t GetNodeRotationKind(const DaeModel* model, int32_t node) {
    const qemtest::StandInDaeNode* n = NodeAt(model, node);
    return n ? n->rotationKind : 0;
}

int32_t GetNodeRotation(const DaeModel* model, int32_t node, int32_t kind, float* rotation) {
    const qemtest::StandInDaeNode* n = NodeAt(model, node);
    if (!n) return 0;
    return kind == DAE_ROTATION_THREE_AXES ? CopyOut<12>(n->rotation.data(), rotation)
                                           : CopyOut<4>(n->rotation.data(), rotation);
}

int32_t GetNodeScale(const DaeModel* model, int32_t node, float scale[3]) {
    const qemtest::StandInDaeNode* n = NodeAt(model, node);
    return n ? CopyOut<3>(n->scale.data(), scale) : 0;
}

// Each call allocates a fresh record, raising g_live until deleteDAEMaterial gives it back.
// Indexes past the held materials answer null, including the extra ones a claimed materialCount
// may reach.
DaeMaterialInfo* GetMaterial(const DaeModel* model, int32_t material) {
    const auto& materials = Of(model).data.materials;
    if (material < 0 || size_t(material) >= materials.size()) return nullptr;
    const qemtest::StandInDaeMaterial& m = materials[size_t(material)];
    auto* record = new (std::nothrow) MaterialRecord();
    if (!record) return nullptr;
    std::memcpy(record->ambient, m.ambient.data(), sizeof record->ambient);
    std::memcpy(record->diffuse, m.diffuse.data(), sizeof record->diffuse);
    std::memcpy(record->emission, m.emission.data(), sizeof record->emission);
    std::memcpy(record->specular, m.specular.data(), sizeof record->specular);
    record->shininess = m.shininess;
    record->transparency = m.transparency;
    record->diffuseName = m.diffuseTexture;
    record->secondName = m.secondTexture;
    record->diffuseTexture = m.diffuseTexture.empty() ? nullptr : record->diffuseName.c_str();
    record->secondTexture = m.secondTexture.empty() ? nullptr : record->secondName.c_str();
    ++g_live;
    return record;
}

int32_t GetSubsetMaterial(const DaeModel* model, int32_t mesh, int32_t subset) {
    const StandInDaeMesh* m = MeshAt(model, mesh);
    if (!m || subset < 0 || size_t(subset) >= m->subsetMaterials.size()) return -1;
    return m->subsetMaterials[size_t(subset)];
}

// Entries follow the field order of DaeModelOps, since WithoutOperations clears slot k for bit k;
// the fifth slot is null in every model.
const DaeModelOps kOperations = {
    MeshArray<float, &StandInDaeMesh::positions, qemtest::kStandInPositions, 3>,
    MeshArray<int32_t, &StandInDaeMesh::triangles, qemtest::kStandInTriangles, 3>,
    MeshArray<float, &StandInDaeMesh::texCoords, qemtest::kStandInTexCoords, 2>,
    MeshArray<int32_t, &StandInDaeMesh::texFaces, qemtest::kStandInTexFaces, 3>,
    nullptr,
    MeshArray<float, &StandInDaeMesh::normals, qemtest::kStandInNormals, 3>,
    MeshArray<int32_t, &StandInDaeMesh::normalFaces, qemtest::kStandInNormalFaces, 3>,
    MeshArray<int32_t, &StandInDaeMesh::triangleRanges, qemtest::kStandInTriangleRanges, 2>,
    MeshArray<int32_t, &StandInDaeMesh::texFaceRanges, qemtest::kStandInTexFaceRanges, 2>,
    GetSubsetNames,
    GetNodeName,
    GetNodeMatrix,
    GetNodePosition,
    GetNodeRotationKind,
    GetNodeRotation,
    GetNodeScale,
    GetMaterial,
    GetSubsetMaterial,
};

// The table with the operations of the set bits taken out.
DaeModelOps WithoutOperations(uint32_t missing) {
    DaeModelOps ops = kOperations;
    // The table is seen as pointer slots so bits clear them by position, e.g. missing = 5 (bits 0
    // and 2) clears the positions and texture-coordinate getters.
    void* slots[sizeof ops / sizeof(void*)];
    static_assert(sizeof ops == sizeof slots, "a table of pointers");
    std::memcpy(slots, &ops, sizeof ops);
    for (size_t k = 0; k < sizeof slots / sizeof *slots; ++k)
        if (missing & (1u << k)) slots[k] = nullptr;
    std::memcpy(&ops, slots, sizeof ops);
    return ops;
}

}  // namespace

extern "C" {

// Function-try-block: any exception while reading or decoding answers null instead of crossing the
// C interface.
DAE_PLUGIN_EXPORT DaeModel* createDAEData(const char* path) try {
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in) return nullptr;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* model = new StandInModel();
    model->data = qemtest::DecodeStandInDaeModel(bytes);
    const StandInDaeModel& d = model->data;
    if (d.none) {
        delete model;
        return nullptr;
    }
    model->ops = WithoutOperations(d.missingOperations);
    // noOperations gives a model with no table at all, unlike a table with only some slots
    // cleared.
    model->operations = d.noOperations ? nullptr : &model->ops;
    for (const auto& node : d.nodes) model->parentIndexes.push_back(node.parent);
    for (const auto& mesh : d.meshes) {
        model->meshNodeIndexes.push_back(mesh.node);
        std::vector<char>& names = model->subsetNames.emplace_back(mesh.subsetNames.size() * DAE_SUBSET_NAME_STRIDE, 0);
        for (size_t j = 0; j < mesh.subsetNames.size(); ++j)
            std::memcpy(names.data() + j * DAE_SUBSET_NAME_STRIDE, mesh.subsetNames[j].data(),
                        std::min<size_t>(mesh.subsetNames[j].size(), DAE_SUBSET_NAME_STRIDE));
    }
    model->nodeCount = Answered(d.nodeCount, d.nodes.size());
    // Pointers into the index vectors are taken only after every push_back, since growing a vector
    // can move its storage.
    model->parents = model->parentIndexes.empty() ? nullptr : model->parentIndexes.data();
    model->meshCount = Answered(d.meshCount, d.meshes.size());
    model->meshNodes = model->meshNodeIndexes.empty() ? nullptr : model->meshNodeIndexes.data();
    // A claim may reach kStandInExtraMaterials past the held materials, indexes for which
    // GetMaterial answers null.
    model->materialCount = Answered(d.materialCount, d.materials.size() + qemtest::kStandInExtraMaterials);
    // Without a claim the count is the held materials alone, not the held ones plus the extras
    // Answered would give.
    if (d.materialCount == kStandInHeld) model->materialCount = int32_t(d.materials.size());
    model->upAxis = d.upAxis;
    model->tooLarge = d.tooLarge ? 1 : 0;
    ++g_live;
    return model;
} catch (...) {
    // A folder, or a file that cannot be read whole: no model.
    return nullptr;
}

// Casting back destroys the whole model with its vectors; null is ignored and leaves g_live
// unchanged.
DAE_PLUGIN_EXPORT void deleteDAEData(DaeModel* model) {
    if (!model) return;
    delete static_cast<StandInModel*>(model);
    --g_live;
}

// A blank record for the host to fill: every colour component and the shininess are DAE_NOT_GIVEN,
// transparency is 0 and there are no textures. It raises both counters, and in the variant built
// without deleteDAEMaterial nothing lowers g_live for it.
DAE_PLUGIN_EXPORT DaeMaterialInfo* createDAEMaterial(void) {
    ++g_materialsMade;
    ++g_live;
    auto* record = new MaterialRecord();
    for (float* colour : {record->ambient, record->diffuse, record->emission, record->specular})
        std::fill(colour, colour + 3, DAE_NOT_GIVEN);
    record->shininess = DAE_NOT_GIVEN;
    record->transparency = 0;
    record->diffuseTexture = record->secondTexture = nullptr;
    return record;
}

#ifndef QEM_STANDIN_NO_DELETE_MATERIAL
DAE_PLUGIN_EXPORT void deleteDAEMaterial(DaeMaterialInfo* material) {
    if (!material) return;
    delete static_cast<MaterialRecord*>(material);
    --g_live;
}
#endif

DAE_PLUGIN_EXPORT int32_t daePluginAbiVersion(void) { return QEM_STANDIN_ABI_VERSION; }

// 0 once every model and material record handed out has been given back.
DAE_PLUGIN_EXPORT int32_t standInDaeLive(void) { return g_live; }
DAE_PLUGIN_EXPORT int32_t standInDaeMaterialsMade(void) { return g_materialsMade; }

}  // extern "C"
