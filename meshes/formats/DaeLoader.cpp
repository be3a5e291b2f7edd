#include "meshes/formats/DaeLoader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "meshes/formats/ModelFile.h"
#include "platform/Plugins.h"
#include "platform/SharedLibrary.h"
#include "platform/Termination.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/MatrixStack.h"
#include "scene/SharedTextureManager.h"
#include "scene/VRObj.h"
#include "scene/VRScene.h"
#include "scene/VRTextureManager.h"

namespace {

// --- The module ----------------------------------------------------------------

// The module in `folder`, when it is one: its exports into `out`, and the
// library stays mapped for the process.
bool OpenModule(const std::string& folder, DaePluginExports& out) {
    if (folder.empty()) return false;
    const std::string path = folder + DAE_PLUGIN_FILE_NAME;
    void* handle = SharedLibrary::Open(path);
    if (!handle) return false;
    auto symbol = [handle](const char* name) { return SharedLibrary::Symbol(handle, name); };
    const auto version = reinterpret_cast<DaeAbiVersionFunction>(symbol("daePluginAbiVersion"));
    DaePluginExports exports;
    exports.createData = reinterpret_cast<DaeCreateDataFunction>(symbol("createDAEData"));
    exports.deleteData = reinterpret_cast<DaeDeleteDataFunction>(symbol("deleteDAEData"));
    exports.createMaterial = reinterpret_cast<DaeCreateMaterialFunction>(symbol("createDAEMaterial"));
    exports.deleteMaterial = reinterpret_cast<DaeDeleteMaterialFunction>(symbol("deleteDAEMaterial"));
    exports.createDataFromDescriptor =
        reinterpret_cast<DaeCreateDataFromDescriptorFunction>(symbol("createDAEDataFromDescriptor"));
    if (!version || !exports.createData || !exports.deleteData || !exports.createMaterial ||
        !exports.deleteMaterial || version() != DAE_PLUGIN_ABI_VERSION) {
        SharedLibrary::Close(handle);
        return false;
    }
    out = exports;
    return true;
}

// --- Reading the model ---------------------------------------------------------

// The entries (of `width` values) of one of a mesh's arrays.
template <class T>
std::vector<T> Entries(const T* (*get)(const DaeModel*, int32_t, int32_t*), const DaeModel* model, int32_t mesh,
                       size_t width) {
    if (!get) return {};
    int32_t count = 0;
    const T* data = get(model, mesh, &count);
    if (!data || count <= 0) return {};
    return std::vector<T>(data, data + static_cast<size_t>(count) * width);
}

// The values of one of a mesh's arrays (of entries of `width` values), as
// the module counts them.
template <class T>
size_t EntryValues(const T* (*get)(const DaeModel*, int32_t, int32_t*), const DaeModel* model, int32_t mesh,
                   size_t width) {
    int32_t count = 0;
    return get && get(model, mesh, &count) && count > 0 ? static_cast<size_t>(count) * width : 0;
}

// The bytes of the model file: of the open file, else of the file at the
// path; 0 when they cannot be told.
uint64_t FileBytes(FILE* opened, const std::string& path) {
    if (opened) {
        if (std::fseek(opened, 0, SEEK_END) != 0) return 0;
        const long end = std::ftell(opened);
        return end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    return error ? 0 : bytes;
}

// The three indexes of face f all name one of `held` entries.
bool FaceInside(const std::vector<int32_t>& faces, size_t f, size_t held) {
    for (size_t k = f * 3; k < f * 3 + 3; ++k)
        if (faces[k] < 0 || static_cast<size_t>(faces[k]) >= held) return false;
    return true;
}

// The run (first, count) of pair j of `ranges`, held inside `faces` faces;
// (0, 0) when the module gave no pair j.
void ClampedRun(const std::vector<int32_t>& ranges, size_t j, size_t faces, int32_t& first, int32_t& count) {
    first = count = 0;
    if (j * 2 + 1 >= ranges.size()) return;
    const int64_t f = std::clamp<int64_t>(ranges[j * 2], 0, static_cast<int64_t>(faces));
    first = static_cast<int32_t>(f);
    count = static_cast<int32_t>(std::clamp<int64_t>(ranges[j * 2 + 1], 0, static_cast<int64_t>(faces) - f));
}

// Keeps the faces marked in `keep` (3 indexes each) in every array given;
// the number of faces kept before each face (one more entry for the end).
std::vector<int32_t> KeepFaces(const std::vector<uint8_t>& keep, std::initializer_list<std::vector<int32_t>*> arrays) {
    std::vector<int32_t> before(keep.size() + 1, 0);
    for (size_t f = 0; f < keep.size(); ++f) before[f + 1] = before[f] + keep[f];
    for (std::vector<int32_t>* faces : arrays) {
        if (faces->size() != keep.size() * 3) continue;
        size_t to = 0;
        for (size_t f = 0; f < keep.size(); ++f)
            if (keep[f]) {
                std::copy_n(faces->begin() + static_cast<ptrdiff_t>(f * 3), 3, faces->begin() + static_cast<ptrdiff_t>(to));
                to += 3;
            }
        faces->resize(to);
    }
    return before;
}

void MoveRun(const std::vector<int32_t>& before, int32_t& first, int32_t& count) {
    const int32_t end = before[static_cast<size_t>(first) + static_cast<size_t>(count)];
    first = before[static_cast<size_t>(first)];
    count = end - first;
}

// VRObj::SetRotation computed on the CPU: about the node's pivot (scaled
// first for a node whose rotations scale it), from no rotation.
void SetRotationOnCpu(VRObj& node, float angle, float x, float y, float z) {
    float p[3];
    for (int k = 0; k < 3; ++k) p[k] = node.pivot[k] * (node.pivotScale ? node.scale[k] : 1.0f);
    MatrixStack stack;
    stack.Translate(p[0], p[1], p[2]);
    stack.Rotate(angle, x, y, z);
    stack.Translate(-p[0], -p[1], -p[2]);
    node.SetRotationMatrix(stack.Top());
}

// Copies the components of `given` that are given.
void CopyGiven(float* colour, const float* given) {
    for (int k = 0; k < 3; ++k)
        if (given[k] != DAE_NOT_GIVEN) colour[k] = given[k];
}

// The texture of `file` as layer `layer` of the material, bound on the
// layer's unit.
void SetTexture(VRMaterial& material, int layer, const char* file) {
    std::string& name = layer == 0 ? material.textureName : material.secondTextureName;
    SetMaterialName(name, file);
    VRTextureManager* manager = SharedTextureManager();
    VRTexture* texture = manager ? manager->GetTexture(name.c_str(), 0) : nullptr;
    material.SetLayerTexture(layer, texture);
    if (texture) manager->BindTexture(texture, 1, layer);
}

}  // namespace

const DaePluginExports* LoadDaePlugin() { return LoadDaePluginFrom(PluginFolder()); }

const DaePluginExports* LoadDaePluginFrom(const std::string& folder) {
    static std::mutex mutex;
    static DaePluginExports plugin;
    static bool loaded = false;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!loaded) loaded = OpenModule(folder, plugin);
    if (!loaded) ReportError(kDaePluginLoadError, nullptr);
    return loaded ? &plugin : nullptr;
}

// --- The model -------------------------------------------------------------------

std::unique_ptr<DaeModelFile> DaeModelFile::Open(const std::string& name, const DaeLoaderMessages& messages) {
    const DaePluginExports* plugin = LoadDaePlugin();
    if (!plugin) return nullptr;
    // The module gets only what the scripts may read: the file opened and
    // checked here, or (a module that takes no open file) its path.
    const std::string path = ResolveModelPath(std::string(BaseDirectory()) + name);
    std::string refusal;
    FILE* opened = OpenModelFile(path, &refusal);
    if (!opened && !refusal.empty()) {
        ReportError(messages.refused, refusal.c_str());
        return nullptr;
    }
    DaeModel* model = nullptr;
    // A file the rules do not open (missing, or one of the engine's own) is
    // not read by its path either.
    if (opened && plugin->createDataFromDescriptor) {
        // A read under way ends when the program is asked to end.
        model = plugin->createDataFromDescriptor(fileno(opened), TerminationRequestDescriptor());
    } else if (opened) {
        model = plugin->createData(path.c_str());
    }
    const uint64_t largest = daeLargestModelSize(FileBytes(opened, path));
    if (opened) std::fclose(opened);
    plugin->deleteMaterial(plugin->createMaterial());
    if (!model) {
        ReportError(messages.notFound, name.c_str());
        plugin->deleteData(nullptr);
        return nullptr;
    }
    std::unique_ptr<DaeModelFile> file(new DaeModelFile(*plugin, model));
    // Whatever the module answers, nothing is made of a model out of
    // proportion to its file.
    if (model->tooLarge || file->Size(largest) > largest) {
        ReportError(messages.tooLarge, name.c_str());
        return nullptr;
    }
    if (file->NodeCount() == 0 || file->MeshCount() == 0) {
        ReportError(messages.loadError, name.c_str());
        return nullptr;
    }
    file->CheckParents();
    return file;
}

DaeModelFile::DaeModelFile(const DaePluginExports& plugin, DaeModel* model)
    : m_plugin(plugin), m_model(model), m_ops(model->operations ? *model->operations : DaeModelOps{}) {
    m_nodeCount = std::max(model->nodeCount, 0);
    m_meshCount = std::max(model->meshCount, 0);
    m_materialCount = std::max(model->materialCount, 0);
}

DaeModelFile::~DaeModelFile() { m_plugin.deleteData(m_model); }

uint64_t DaeModelFile::Size(uint64_t largest) const {
    uint64_t size = uint64_t{DAE_NODE_SIZE} * static_cast<uint64_t>(m_nodeCount);
    for (int32_t k = 0; k < m_meshCount && size <= largest; ++k)
        size += EntryValues(m_ops.GetTriangles, m_model, k, 1);
    return size;
}

int32_t DaeModelFile::UpAxis() const { return m_model->upAxis; }

void DaeModelFile::CheckParents() {
    const size_t n = static_cast<size_t>(m_nodeCount);
    m_parents.assign(n, -1);
    if (m_model->parents)
        for (size_t i = 0; i < n; ++i)
            if (m_model->parents[i] >= 0 && m_model->parents[i] < m_nodeCount) m_parents[i] = m_model->parents[i];

    // Every node has at most one parent, so each walk up from a node not
    // yet seen ends at a top node, at a node seen before or on a cycle of
    // its own path; a cycle's first node in model order becomes a top node.
    enum : uint8_t { kNew, kOnPath, kDone };
    std::vector<uint8_t> state(n, kNew);
    std::vector<int32_t> path;
    for (size_t start = 0; start < n; ++start) {
        path.clear();
        int32_t i = static_cast<int32_t>(start);
        for (; i >= 0 && state[size_t(i)] == kNew; i = m_parents[size_t(i)]) {
            state[size_t(i)] = kOnPath;
            path.push_back(i);
        }
        if (i >= 0 && state[size_t(i)] == kOnPath) {
            const auto cycle = std::find(path.begin(), path.end(), i);
            m_parents[size_t(*std::min_element(cycle, path.end()))] = -1;
        }
        for (int32_t p : path) state[size_t(p)] = kDone;
    }

    // Depths from the top down; a node that would lie too deep starts a
    // tree of its own.
    std::vector<int32_t> depth(n, -1);
    for (size_t start = 0; start < n; ++start) {
        path.clear();
        int32_t i = static_cast<int32_t>(start);
        for (; i >= 0 && depth[size_t(i)] < 0; i = m_parents[size_t(i)]) path.push_back(i);
        int32_t d = i >= 0 ? depth[size_t(i)] : 0;
        for (auto p = path.rbegin(); p != path.rend(); ++p) {
            if (++d > kDaeMaxNodeDepth) {
                m_parents[size_t(*p)] = -1;
                d = 1;
            }
            depth[size_t(*p)] = d;
        }
    }
}

int32_t DaeModelFile::MeshNode(int32_t k) const {
    if (!m_model->meshNodes || k < 0 || k >= m_meshCount) return 0;
    const int32_t node = m_model->meshNodes[k];
    return node >= 0 && node < m_nodeCount ? node : 0;
}

std::string DaeModelFile::NodeName(int32_t i) const {
    const char* name = m_ops.GetNodeName ? m_ops.GetNodeName(m_model, i) : nullptr;
    return name ? std::string(name, strnlen(name, kSubsetStringSize - 1)) : std::string();
}

void DaeModelFile::ReadMaterials(VRMaterialArray& materials, bool keepTransparency) const {
    materials.clear();
    materials.resize(static_cast<size_t>(MaterialsMade()));
    if (m_materialCount == 0) {
        VRMaterial& m = materials[0];
        for (float* colour : {m.ambient, m.diffuse, m.specular}) std::fill(colour, colour + 3, 0.5f);
        return;
    }
    for (int32_t i = 0; i < m_materialCount; ++i) {
        DaeMaterialInfo* record = m_ops.GetMaterial ? m_ops.GetMaterial(m_model, i) : nullptr;
        if (!record) continue;
        VRMaterial& m = materials[static_cast<size_t>(i)];
        CopyGiven(m.ambient, record->ambient);
        CopyGiven(m.diffuse, record->diffuse);
        CopyGiven(m.emission, record->emission);
        CopyGiven(m.specular, record->specular);
        if (record->shininess != DAE_NOT_GIVEN) m.shininess = record->shininess;
        m.transparency = keepTransparency ? record->transparency : 0.0f;
        for (float* colour : {m.diffuse, m.ambient, m.emission, m.specular}) colour[3] = 1.0f - m.transparency;
        if (record->diffuseTexture && *record->diffuseTexture) {
            std::fill(m.diffuse, m.diffuse + 3, 1.0f);
            SetTexture(m, 0, record->diffuseTexture);
        }
        if (record->secondTexture && *record->secondTexture) SetTexture(m, 1, record->secondTexture);
        m_plugin.deleteMaterial(record);
    }
}

DaeMesh DaeModelFile::ReadMesh(int32_t k) const {
    DaeMesh mesh;
    mesh.positions = Entries(m_ops.GetPositions, m_model, k, 3);
    mesh.texCoords = Entries(m_ops.GetTexCoords, m_model, k, 2);
    mesh.normals = Entries(m_ops.GetNormals, m_model, k, 3);
    mesh.triangles = Entries(m_ops.GetTriangles, m_model, k, 3);
    mesh.texFaces = Entries(m_ops.GetTexFaces, m_model, k, 3);
    mesh.normalFaces = Entries(m_ops.GetNormalFaces, m_model, k, 3);
    if (mesh.normalFaces.size() != mesh.triangles.size()) mesh.normalFaces.clear();

    const size_t triangles = mesh.triangles.size() / 3, texFaces = mesh.texFaces.size() / 3;
    std::vector<uint8_t> keepTriangle(triangles), keepTexFace(texFaces);
    for (size_t t = 0; t < triangles; ++t)
        keepTriangle[t] = FaceInside(mesh.triangles, t, mesh.positions.size() / 3) &&
                          (mesh.normalFaces.empty() || FaceInside(mesh.normalFaces, t, mesh.normals.size() / 3));
    for (size_t x = 0; x < texFaces; ++x) keepTexFace[x] = FaceInside(mesh.texFaces, x, mesh.texCoords.size() / 2);

    int32_t subsets = 0;
    const char* names = m_ops.GetSubsetNames ? m_ops.GetSubsetNames(m_model, k, &subsets) : nullptr;
    if (!names) subsets = 0;
    const std::vector<int32_t> runs = Entries(m_ops.GetSubsetTriangleRanges, m_model, k, 2);
    const std::vector<int32_t> textureRuns = Entries(m_ops.GetSubsetTexFaceRanges, m_model, k, 2);
    mesh.subsets.resize(static_cast<size_t>(std::max(subsets, 0)));
    for (size_t j = 0; j < mesh.subsets.size(); ++j) {
        DaeMesh::Subset& s = mesh.subsets[j];
        const char* name = names + j * DAE_SUBSET_NAME_STRIDE;
        s.name.assign(name, strnlen(name, std::min<size_t>(DAE_SUBSET_NAME_STRIDE, kSubsetStringSize)));
        ClampedRun(runs, j, triangles, s.first, s.count);
        ClampedRun(textureRuns, j, texFaces, s.textureFirst, s.textureCount);
        const int32_t material = m_ops.GetSubsetMaterial ? m_ops.GetSubsetMaterial(m_model, k, int32_t(j)) : -1;
        s.material = material >= 0 && material < MaterialsMade() ? material : 0;
        // A triangle and the texture face drawn with it go together.
        if (s.count == s.textureCount)
            for (int32_t f = 0; f < s.count; ++f) {
                uint8_t& a = keepTriangle[size_t(s.first + f)];
                uint8_t& b = keepTexFace[size_t(s.textureFirst + f)];
                a = b = a && b;
            }
    }
    const std::vector<int32_t> triangleBefore = KeepFaces(keepTriangle, {&mesh.triangles, &mesh.normalFaces});
    const std::vector<int32_t> texFaceBefore = KeepFaces(keepTexFace, {&mesh.texFaces});
    for (DaeMesh::Subset& s : mesh.subsets) {
        MoveRun(triangleBefore, s.first, s.count);
        MoveRun(texFaceBefore, s.textureFirst, s.textureCount);
    }
    return mesh;
}

std::array<size_t, 7> DaeModelFile::MeshSizes(int32_t k) const {
    return {EntryValues(m_ops.GetPositions, m_model, k, 3),  EntryValues(m_ops.GetTexCoords, m_model, k, 2),
            EntryValues(m_ops.GetNormals, m_model, k, 3),    EntryValues(m_ops.GetTriangles, m_model, k, 3),
            EntryValues(m_ops.GetTexFaces, m_model, k, 3),   EntryValues(m_ops.GetNormalFaces, m_model, k, 3),
            EntryValues(m_ops.GetSubsetNames, m_model, k, 1)};
}

void DaeModelFile::PlaceNode(int32_t i, VRObj& node, float* transform) const {
    float position[3] = {0, 0, 0};
    if (m_ops.GetNodePosition) m_ops.GetNodePosition(m_model, i, position);
    node.SetPosition(position);
    const int32_t kind = m_ops.GetNodeRotationKind ? m_ops.GetNodeRotationKind(m_model, i) : 0;
    float r[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (m_ops.GetNodeRotation) m_ops.GetNodeRotation(m_model, i, kind, r);
    if (kind == DAE_ROTATION_THREE_AXES) {
        float q[3][4], q12[4], q123[4], m3[9];
        for (int k = 0; k < 3; ++k) AxisAngleToQuaternion(r + 4 * k, q[k]);
        QuaternionProduct(q12, q[0], q[1]);
        QuaternionProduct(q123, q12, q[2]);
        QuaternionToMatrix3(q123, m3);
        float m4[16];
        MatrixIdentity4(m4);
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row) m4[c * 4 + row] = m3[c * 3 + row];
        node.SetRotationMatrix(m4);
    } else {
        SetRotationOnCpu(node, r[0], r[1], r[2], r[3]);
    }
    float scale[3] = {1, 1, 1};
    if (m_ops.GetNodeScale) m_ops.GetNodeScale(m_model, i, scale);
    node.SetScale(scale[0], scale[1], scale[2]);

    // The matrix supersedes them: its rows become the node's columns.
    float rows[16];
    MatrixIdentity4(rows);
    if (!m_ops.GetNodeMatrix || !m_ops.GetNodeMatrix(m_model, i, rows)) MatrixIdentity4(rows);
    MatrixTranspose4(rows, transform);
    float rotation[16];
    std::copy(transform, transform + 16, rotation);
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    node.SetRotationMatrix(rotation);
    node.SetScale(1, 1, 1);
    node.SetPosition(transform[12], transform[13], transform[14]);
}

std::vector<std::array<float, 16>> DaeModelFile::WorldMatrices() const {
    VRObj node;
    TurnRoot(node);
    float root[16];
    node.LocalMatrix(root);
    const size_t n = static_cast<size_t>(m_nodeCount);
    // Each node's own matrix first, made its world matrix in place.
    std::vector<std::array<float, 16>> world(n);
    float transform[16];
    for (size_t i = 0; i < n; ++i) {
        node.Reset();
        PlaceNode(int32_t(i), node, transform);
        node.LocalMatrix(world[i].data());
    }
    // Each node after its parent: up from a node to the first one done,
    // then down again.
    std::vector<uint8_t> done(n, 0);
    std::vector<int32_t> path;
    for (size_t start = 0; start < n; ++start) {
        path.clear();
        for (int32_t i = int32_t(start); i >= 0 && !done[size_t(i)]; i = m_parents[size_t(i)]) path.push_back(i);
        for (auto p = path.rbegin(); p != path.rend(); ++p) {
            const int32_t parent = m_parents[size_t(*p)];
            float local[16];
            std::copy(world[size_t(*p)].begin(), world[size_t(*p)].end(), local);
            MatrixMultiply4(parent >= 0 ? world[size_t(parent)].data() : root, local, world[size_t(*p)].data());
            done[size_t(*p)] = 1;
        }
    }
    return world;
}

void DaeModelFile::TurnRoot(VRObj& root) const {
    if (UpAxis() == DAE_UP_X) SetRotationOnCpu(root, 90.0f, 0, 0, 1);
    if (UpAxis() == DAE_UP_Z) SetRotationOnCpu(root, -90.0f, 1, 0, 0);
}

void DaeModelFile::ReportProgress(int32_t k) const {
    if (SceneLoadCallback) SceneLoadCallback(0, static_cast<int32_t>(int64_t{k} * 100 / m_meshCount));
}
