// Reads arbitrary bytes as an AAM model file into a mesh, or (first byte
// 0x01) into a character, one component per object (flags 0x1084: the
// pivots too). Whatever the bytes, the mesh or character that comes out
// must hold together. Shaders are taken as supported, and every pass gets a
// stand-in program (this build has no GL; nothing is drawn with it), so
// shader sections are read in full.
#include <string>

#include "FuzzCharacter.h"
#include "meshes/formats/AAMData.h"

namespace {

alignas(16) char g_standIn[16];

void ReadCharacter(const uint8_t* data, size_t size) {
    fuzzmodel::WriteFile("figure.aam", data, size);
    const VRCharacter character("figure.aam", 0x1084);
    fuzzmodel::CheckCharacter(character);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        GLExtensionFlags |= kGLExtVertexShader | kGLExtFragmentShader | kGLExtShaderObjects;
        AAMData::programFactory = [](const std::string&) { return reinterpret_cast<VRShaderProgram*>(g_standIn); };
        return true;
    }();
    (void)ready;
    if (size > 0 && data[0] == 0x01) {
        ReadCharacter(data + 1, size - 1);
        return 0;
    }
    fuzzmodel::LoadAndCheck(data, size, "model.aam");
    return 0;
}
