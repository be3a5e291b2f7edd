// Reads arbitrary bytes as an AAM model file into a mesh. Whatever the
// bytes, the mesh that comes out must hold together. Shaders are taken as
// supported, and every pass gets a stand-in program (this build has no GL;
// nothing is drawn with it), so shader sections are read in full.
#include <string>

#include "FuzzModelFile.h"
#include "meshes/formats/AAMData.h"

namespace {

alignas(16) char g_standIn[16];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        GLExtensionFlags |= kGLExtVertexShader | kGLExtFragmentShader | kGLExtShaderObjects;
        AAMData::programFactory = [](const std::string&) { return reinterpret_cast<VRShaderProgram*>(g_standIn); };
        return true;
    }();
    (void)ready;
    fuzzmodel::LoadAndCheck(data, size, "model.aam");
    return 0;
}
