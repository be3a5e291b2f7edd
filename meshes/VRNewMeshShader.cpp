// Shaders on a mesh: the table of pass lists the subsets refer to by index,
// how programs are attached to and detached from subsets, their uniforms
// and GL states read and written through the mesh, and the generic vertex
// attributes' binding to a program.
//
// A change is made only once everything it needs is there: a program that
// fails to load, a subset or pass that does not exist or a mode that does
// not apply leave the subsets and the table as they were, so that drawing
// never meets a half-made entry.
#include <algorithm>
#include <cstring>

#include "meshes/MeshLoader.h"
#include "meshes/VRNewMesh.h"
#include "meshes/VRVertexAttribSet.h"
#include "scene/EngineServices.h"
#include "scene/ShaderPass.h"
#include "scene/VRShaderProgram.h"

namespace {

constexpr int32_t kModeOwnShader = -2;
constexpr int32_t kModeAppendPass = -1;
// The most arguments a GL state command takes, with room to spare.
constexpr size_t kGLStateArguments = 16;

// A uniform table for every active uniform of the program, values zero.
std::unique_ptr<ShaderUniformList> UniformsOf(VRShaderProgram& program) {
    auto list = std::make_unique<ShaderUniformList>();
    std::string name, typeText;
    int32_t type = 0, size = 0;
    for (int32_t k = 0; program.GetUniform(k, name, type, typeText, size) && !name.empty(); ++k)
        list->AddUniform(name.c_str(), static_cast<uint32_t>(type), nullptr, nullptr);
    return list;
}

// The row a name stands for (a repeated name: its last row), -1 for none.
int32_t RowOf(const ShaderUniformList& list, const std::string& name) {
    for (int32_t r = list.Count() - 1; r >= 0; --r)
        if (list.Row(r).name == name) return r;
    return -1;
}

}  // namespace

ShaderPassList* VRNewMesh::ShaderOf(int32_t i) const {
    if (i < 0 || i >= SubsetCount()) return nullptr;
    const int32_t s = subsets[static_cast<size_t>(i)].shaderIndex;
    return s >= 0 && s < ShaderCount() ? shaders[static_cast<size_t>(s)].get() : nullptr;
}

int32_t VRNewMesh::ShaderActivate(uint8_t flag) {
    shaderFlag = flag;
    if (ShadersSupported()) return 1;
    shaderFlag = 0;
    return 0;
}

void VRNewMesh::PrepareForShaders() {
    // New texture indexes name coordinate 0, which a mesh without
    // coordinates does not have: it keeps its indexes (and gets zero
    // tangents).
    if (texCoordCount > 0 && textureIndexCount < triangleCount) {
        const size_t needed = static_cast<size_t>(triangleCount) * 3;
        if (textureIndexes.size() < needed) textureIndexes.resize(needed, 0);
        textureIndexCount = triangleCount;
    }
    MeshLoader::ComputeTangents(*this);
    DeleteSubsetDLists(-1, 1);
}

int32_t VRNewMesh::ShaderAdd(const std::string& file, int32_t i, int32_t mode) {
    if (i < 0 || i >= SubsetCount() || mode < kModeOwnShader) return -1;
    VRMeshSubset& subset = subsets[static_cast<size_t>(i)];
    ShaderPassList* current = ShaderOf(i);
    if (mode != kModeOwnShader && (!current || (mode >= 0 && mode >= current->Count()))) return -1;

    const std::string path = BaseDirectory() + file;
    VRShaderProgram* program = SharedShaderLibrary().GetProgram(path.c_str());
    if (!program) return -1;
    std::unique_ptr<ShaderUniformList> uniforms = UniformsOf(*program);

    if (mode == kModeAppendPass) {
        current->AddPass(program, std::move(uniforms), nullptr);
    } else if (mode >= 0) {
        current->ReplacePass(mode, program, std::move(uniforms), nullptr);
    } else {
        const bool first = shaders.empty();
        auto list = std::make_unique<ShaderPassList>();
        list->AddPass(program, std::move(uniforms), nullptr);
        // The subset's entry is reused only when no other subset draws with it.
        int32_t slot = subset.shaderIndex;
        const bool own = slot >= 0 && slot < ShaderCount() &&
                         std::none_of(subsets.begin(), subsets.end(), [&](const VRMeshSubset& other) {
                             return &other != &subset && other.shaderIndex == slot;
                         });
        if (!own) {
            slot = ShaderCount();
            shaders.emplace_back();
        }
        shaders[static_cast<size_t>(slot)] = std::move(list);
        subset.shaderIndex = slot;
        shaderFlag = 1;
        if (first) PrepareForShaders();
    }
    // The subset's recorded geometry was made without the shader's tangents.
    DeleteSubsetDLists(i, 1);
    return 1;
}

int32_t VRNewMesh::ShaderRemove(int32_t i) {
    if (i < 0 || i >= SubsetCount()) return -1;
    subsets[static_cast<size_t>(i)].shaderIndex = -1;
    return 0;
}

int32_t VRNewMesh::ShaderSetParameter(int32_t i, const std::string& uniform, int32_t p, const float* values,
                                      size_t count, const char* textureFile, int32_t textureFlags) {
    ShaderPassList* shader = ShaderOf(i);
    ShaderPass* pass = shader ? shader->Pass(p) : nullptr;
    if (!pass) return -1;
    if (ShaderUniformList* list = pass->uniforms.get(); list && values) {
        const int32_t row = RowOf(*list, uniform);
        if (row >= 0) {
            std::vector<float> merged = list->Row(row).values;
            std::copy_n(values, std::min(count, merged.size()), merged.begin());
            list->SetValue(uniform.c_str(), merged.data());
        }
    }
    if (!textureFile) return 0;
    return shader->SetPassTexture(p, uniform.c_str(), textureFile, textureFlags) ? 1 : 0;
}

int32_t VRNewMesh::ShaderSetParameterByName(const std::string& name, uint8_t prefix, const std::string& uniform,
                                            int32_t p, const float* values, size_t count, const char* textureFile,
                                            int32_t textureFlags) {
    if (!prefix) {
        const int32_t i = GetSubsetIndex(name);
        return i < 0 ? -1 : ShaderSetParameter(i, uniform, p, values, count, textureFile, textureFlags);
    }
    int32_t answered = 0;
    for (int32_t i = 0; i < SubsetCount(); ++i) {
        const std::optional<std::string>& d = subsets[static_cast<size_t>(i)].description;
        if (!name.empty() && (!d || d->compare(0, name.size(), name) != 0)) continue;
        if (ShaderSetParameter(i, uniform, p, values, count, textureFile, textureFlags) >= 0) ++answered;
    }
    return answered;
}

VRShaderProgram* VRNewMesh::ShaderProgram(int32_t i, int32_t p) const {
    ShaderPassList* shader = ShaderOf(i);
    ShaderPass* pass = shader ? shader->Pass(p) : nullptr;
    return pass ? pass->program.Get() : nullptr;
}

int32_t VRNewMesh::ShaderGetUniformCount(int32_t i, int32_t p) const {
    VRShaderProgram* program = ShaderProgram(i, p);
    return program ? program->GetUniformCount() : -1;
}

int32_t VRNewMesh::ShaderGetUniform(int32_t i, int32_t p, int32_t k, std::string& name, int32_t& type,
                                    std::string& typeText, int32_t& size) const {
    VRShaderProgram* program = ShaderProgram(i, p);
    if (!program) return -1;
    return program->GetUniform(k, name, type, typeText, size) ? 1 : 0;
}

int32_t VRNewMesh::ShaderGetUniformValue(int32_t i, int32_t p, const std::string& uniform,
                                         std::vector<float>& values, std::string& texture) const {
    ShaderPassList* shader = ShaderOf(i);
    ShaderPass* pass = shader ? shader->Pass(p) : nullptr;
    if (!pass) return -1;
    const ShaderUniformList* list = pass->uniforms.get();
    const int32_t row = list ? RowOf(*list, uniform) : -1;
    if (row < 0) return 0;
    values.assign(list->Row(row).values.size(), 0.0f);
    return list->GetValue(uniform.c_str(), values.data(), texture) ? 1 : 0;
}

int32_t VRNewMesh::ShaderGetPassNumber(int32_t i) const {
    const ShaderPassList* shader = ShaderOf(i);
    return shader ? shader->Count() : -1;
}

int32_t VRNewMesh::ShaderGetName(int32_t i, int32_t p, std::string& name) const {
    const VRShaderProgram* program = ShaderProgram(i, p);
    name = program ? program->Name() : std::string();
    return program ? 0 : -1;
}

std::string VRNewMesh::ShaderGetGLParameter(int32_t i, int32_t p) const {
    const ShaderPassList* shader = ShaderOf(i);
    const GLStateList* states = shader ? shader->GetGLStates(p) : nullptr;
    return states ? states->ToText() : std::string();
}

void VRNewMesh::ShaderSetGLParameter(int32_t i, const std::string& command, int32_t p, const float* values,
                                     size_t count) {
    ShaderPassList* shader = ShaderOf(i);
    ShaderPass* pass = shader ? shader->Pass(p) : nullptr;
    if (!pass) return;
    float arguments[kGLStateArguments] = {};
    if (values) std::copy_n(values, std::min(count, kGLStateArguments), arguments);
    if (!pass->states) pass->states = std::make_unique<GLStateList>();
    pass->states->Add(command.c_str(), arguments);
}

void VRNewMesh::ShaderRemoveGLParameter(int32_t i, int32_t p) {
    if (ShaderPassList* shader = ShaderOf(i)) shader->SetGLStates(p, nullptr);
}

int32_t VRNewMesh::AssignVertAttribsIndices(VRShaderProgram* program) {
    if (!vertexAttribs || vertexAttribs->attributes.empty() || !program) return 0;
    vertexAttribs->BindLocations(*program);
    // Recorded geometry sent the attributes to their old locations.
    DeleteSubsetDLists(-1, 1);
    return 1;
}

void VRNewMesh::BuildTangent() {
    if (vertexCount <= 0) return;
    MeshLoader::ComputeTangents(*this);
    DeleteSubsetDLists(-1, 1);
}
