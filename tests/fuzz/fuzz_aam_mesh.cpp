// Reads arbitrary bytes as an AAM model file into a mesh, or (first byte
// 0x01) object by object into component meshes and tracks as a character
// does. Whatever the bytes, every mesh that comes out must hold together. Shaders are taken as
// supported, and every pass gets a stand-in program (this build has no GL;
// nothing is drawn with it), so shader sections are read in full.
#include <algorithm>
#include <memory>
#include <string>

#include "FuzzModelFile.h"
#include "meshes/formats/AAMData.h"
#include "scene/VRAnimTrack.h"

namespace {

alignas(16) char g_standIn[16];

// Character mode: header, materials, then one component per object (at
// most 64), each mesh checked with the shared materials.
void ReadCharacter(const uint8_t* data, size_t size) {
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return;
    AAMData reader;
    reader.ScanHeader(file);
    auto materials = std::make_shared<VRMaterialArray>(static_cast<size_t>(reader.materialEntryCount) + 1);
    int32_t count = 0;
    reader.ReadMaterials(*materials, &count, 0x1004);
    const int32_t objects = std::clamp(reader.objectCount, 0, 64);
    for (int32_t o = 0; o < objects; ++o) {
        VRNewMesh mesh;
        VRAnimTrack track;
        int32_t parent = 0;
        reader.ReadObjects(mesh, 1, 1, 1, &track, &parent, 0x1004);
        mesh.materials = materials;
        fuzzmodel::CheckMesh(mesh);
    }
    std::fclose(file);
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
