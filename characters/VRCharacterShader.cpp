// Shader passes of a character's component meshes, addressed by component,
// subset and pass: each operation checks the component and hands the rest
// to the mesh, which checks the subset and the pass.
#include "characters/VRCharacter.h"
#include "scene/VRShaderProgram.h"

namespace {

// The mode that gives a subset a shader of its own. ShaderAdd switches to it when a pass is to be
// appended or replaced on a subset that has no shader yet.
constexpr int32_t kModeOwnShader = -2;
// Texture files given with uniform values are bound with these flags.
constexpr int32_t kShaderTextureFlags = 2;

}  // namespace

int32_t VRCharacter::ShaderAdd(int32_t c, const std::string& file, int32_t s, int32_t mode) {
    VRNewMesh* mesh = ShaderMesh(c);
    // The component and the subset are both checked here, so an out-of-range value for either
    // gives -1 before the mesh ever sees the file.
    if (!mesh || s < 0 || s >= mesh->SubsetCount()) return -1;
    // A pass to append or replace needs a shader: without one the subset
    // gets one of its own.
    const int32_t passes = mesh->ShaderGetPassNumber(s);
    // A pass count below 0 marks a subset without a shader. Modes below -1 are passed on
    // unchanged, whatever the count.
    if (mode >= -1 && passes < 0) mode = kModeOwnShader;
    return mesh->ShaderAdd(file, s, mode);
}

int32_t VRCharacter::ShaderRemove(int32_t c, int32_t s) {
    VRNewMesh* mesh = ShaderMesh(c);
    return mesh ? mesh->ShaderRemove(s) : -1;
}

// The flag goes to every component that ShaderMesh yields a mesh for. Components without one are
// skipped without any error.
void VRCharacter::ShaderActivate(uint8_t flag) {
    for (int32_t c = 0; c < Components(); ++c)
        if (VRNewMesh* mesh = ShaderMesh(c)) mesh->ShaderActivate(flag);
}

int32_t VRCharacter::ShaderGetPassNumber(int32_t c, int32_t s) const {
    const VRNewMesh* mesh = ShaderMesh(c);
    return mesh ? mesh->ShaderGetPassNumber(s) : -1;
}

int32_t VRCharacter::ShaderGetUniformCount(int32_t c, int32_t s, int32_t p) const {
    const VRNewMesh* mesh = ShaderMesh(c);
    return mesh ? mesh->ShaderGetUniformCount(s, p) : -1;
}

// Returns -1 when the component, subset or pass has no program, 0 when k names no uniform, and 1
// when name, size, type text and location are filled. The type code that GetUniform writes is
// dropped.
int32_t VRCharacter::ShaderGetUniform(int32_t c, int32_t s, int32_t p, int32_t k, std::string& name, int32_t& size,
                                      std::string& typeText, int32_t& location) const {
    const VRNewMesh* mesh = ShaderMesh(c);
    VRShaderProgram* program = mesh ? mesh->ShaderProgram(s, p) : nullptr;
    if (!program) return -1;
    int32_t type = 0;
    if (!program->GetUniform(k, name, type, typeText, size)) return 0;
    // The location is looked up by the name that GetUniform has just written, so it always belongs
    // to uniform k.
    location = program->GetUniformLocation(name.c_str());
    return 1;
}

int32_t VRCharacter::ShaderGetUniformValue(int32_t c, int32_t s, int32_t p, const std::string& uniform,
                                           std::vector<float>& values, std::string& texture) const {
    const VRNewMesh* mesh = ShaderMesh(c);
    return mesh ? mesh->ShaderGetUniformValue(s, p, uniform, values, texture) : -1;
}

// Gives an empty string when the component has no mesh, or when the mesh leaves the name unset.
std::string VRCharacter::ShaderGetName(int32_t c, int32_t s, int32_t p) const {
    std::string name;
    if (const VRNewMesh* mesh = ShaderMesh(c)) mesh->ShaderGetName(s, p, name);
    return name;
}

std::string VRCharacter::ShaderGetGLParameter(int32_t c, int32_t s, int32_t p) const {
    const VRNewMesh* mesh = ShaderMesh(c);
    return mesh ? mesh->ShaderGetGLParameter(s, p) : std::string();
}

int32_t VRCharacter::ShaderSetSubsetParameter(int32_t c, int32_t s, const std::string& uniform, int32_t p,
                                              const float* values, size_t count, const char* textureFile) {
    VRNewMesh* mesh = ShaderMesh(c);
    // The mesh's result is passed back as it is. A texture file given here is bound with
    // kShaderTextureFlags.
    return mesh ? mesh->ShaderSetParameter(s, uniform, p, values, count, textureFile, kShaderTextureFlags) : -1;
}

void VRCharacter::ShaderSetParameter(int32_t c, const std::string& subset, uint8_t prefix, const std::string& uniform,
                                     int32_t p, const float* values, size_t count, const char* textureFile) {
    // A c below 0 addresses every component: with 5 components, first is 0 and last is 4.
    // Otherwise only c is addressed, and an out-of-range c finds no mesh and does nothing.
    const int32_t first = c < 0 ? 0 : c, last = c < 0 ? Components() - 1 : c;
    for (int32_t i = first; i <= last; ++i)
        if (VRNewMesh* mesh = ShaderMesh(i))
            mesh->ShaderSetParameterByName(subset, prefix, uniform, p, values, count, textureFile,
                                           kShaderTextureFlags);
}

int32_t VRCharacter::ShaderSetGLParameter(int32_t c, int32_t s, const std::string& state, int32_t p,
                                          const float* values, size_t count) {
    VRNewMesh* mesh = ShaderMesh(c);
    // p must lie in 0 to passes-1: with 2 passes, p 0 and 1 pass. A subset without a shader has a
    // count below 0, so every p fails. The mesh call's own result is not checked, so 0 is returned
    // whenever the pass exists.
    if (!mesh || mesh->ShaderGetPassNumber(s) <= p || p < 0) return -1;
    mesh->ShaderSetGLParameter(s, state, p, values, count);
    return 0;
}

int32_t VRCharacter::ShaderRemoveGLParameter(int32_t c, int32_t s, int32_t p) {
    VRNewMesh* mesh = ShaderMesh(c);
    // Only the subset's shader is checked here; whether p is in range is left to the mesh.
    if (!mesh || mesh->ShaderGetPassNumber(s) < 0) return -1;
    mesh->ShaderRemoveGLParameter(s, p);
    return 0;
}
