// Reads arbitrary bytes as an AAM model file into a mesh, with the flags
// 0x1004 (no textures, plain normals). Whatever the bytes, the mesh that
// comes out must hold together: indexes inside the arrays they name and
// subset runs inside the triangles and texture faces.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "meshes/VRNewMesh.h"
#include "scene/EngineServices.h"

namespace {

int Quiet(const char*) { return 0; }

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckMesh(const VRNewMesh& m) {
    Check(m.positions.size() == static_cast<size_t>(m.vertexCount) * 3);
    Check(m.triangles.size() == static_cast<size_t>(m.triangleCount) * 3);
    Check(m.texCoords.size() == static_cast<size_t>(m.texCoordCount) * 2);
    Check(m.textureIndexes.size() >= static_cast<size_t>(m.textureIndexCount) * 3);
    for (int32_t i : m.triangles) Check(i >= 0 && i < m.vertexCount);
    for (int32_t i : m.textureIndexes) Check(i >= 0 && i < m.texCoordCount);
    for (const VRMeshSubset& s : m.subsets) {
        Check(s.materialIndex >= 0 && s.materialIndex < m.MaterialCount());
        Check(s.firstIndex >= 0 && s.triangleCount >= 0 &&
              int64_t{s.firstIndex} + int64_t{s.triangleCount} * 3 <= int64_t{m.triangleCount} * 3);
        Check(s.firstTextureIndex >= 0 && s.textureTriangleCount >= 0 &&
              int64_t{s.firstTextureIndex} + int64_t{s.textureTriangleCount} * 3 <= int64_t{m.textureIndexCount} * 3);
    }
    if (!m.colours.empty()) Check(m.colours.size() == static_cast<size_t>(m.vertexCount) * 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        SetEngineErrorHandler(Quiet);
        SetEngineWarningHandler(Quiet);
        char name[] = "/tmp/fuzz_aam_mesh.XXXXXX";
        if (!mkdtemp(name)) std::abort();
        const std::string path = std::string(name) + "/";
        SetBaseDirectory(path.c_str());
        return path;
    }();
    const std::string file = folder + "model.aam";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    VRNewMesh mesh;
    if (mesh.Load("model.aam", 0x1004, kDefaultCreaseAngle) == 1) CheckMesh(mesh);
    return 0;
}
