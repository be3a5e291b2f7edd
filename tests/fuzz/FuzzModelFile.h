// The model-file fuzz targets: the bytes written as a file in a temporary
// folder, loaded into a mesh with the flags 0x1004 (no textures, plain
// normals), and the mesh that comes out checked to hold together: indexes
// inside the arrays they name, subset runs inside the triangles and texture
// faces, material indexes naming a material (or 0 when there is none),
// shader indexes naming an entry of the table (or -1).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "meshes/VRNewMesh.h"
#include "scene/EngineServices.h"

namespace fuzzmodel {

inline int Quiet(const char*) { return 0; }

// The engine's error and warning messages silenced, once per process.
inline void Silence() {
    static const bool silenced = [] {
        SetEngineErrorHandler(Quiet);
        SetEngineWarningHandler(Quiet);
        return true;
    }();
    (void)silenced;
}

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

inline void CheckMesh(const VRNewMesh& m) {
    Check(m.positions.size() == static_cast<size_t>(m.vertexCount) * 3);
    Check(m.triangles.size() == static_cast<size_t>(m.triangleCount) * 3);
    Check(m.texCoords.size() == static_cast<size_t>(m.texCoordCount) * 2);
    Check(m.textureIndexes.size() >= static_cast<size_t>(m.textureIndexCount) * 3);
    for (int32_t i : m.triangles) Check(i >= 0 && i < m.vertexCount);
    for (int32_t i : m.textureIndexes) Check(i >= 0 && i < m.texCoordCount);
    for (const VRMeshSubset& s : m.subsets) {
        if (m.MaterialCount() == 0) Check(s.materialIndex == 0);
        else Check(s.materialIndex >= 0 && s.materialIndex < m.MaterialCount());
        Check(s.shaderIndex >= -1 && s.shaderIndex < m.ShaderCount());
        Check(s.firstIndex >= 0 && s.triangleCount >= 0 &&
              int64_t{s.firstIndex} + int64_t{s.triangleCount} * 3 <= int64_t{m.triangleCount} * 3);
        Check(s.firstTextureIndex >= 0 && s.textureTriangleCount >= 0 &&
              int64_t{s.firstTextureIndex} + int64_t{s.textureTriangleCount} * 3 <= int64_t{m.textureIndexCount} * 3);
    }
    if (!m.colours.empty()) Check(m.colours.size() == static_cast<size_t>(m.vertexCount) * 3);
}

// The target's own temporary folder, made the base folder, with the
// engine's messages silenced.
inline const std::string& Folder() {
    static const std::string folder = [] {
        Silence();
        char dir[] = "/tmp/fuzz_model.XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        const std::string path = std::string(dir) + "/";
        SetBaseDirectory(path.c_str());
        return path;
    }();
    return folder;
}

// Writes the bytes as `name` in the target's folder.
inline void WriteFile(const char* name, const uint8_t* data, size_t size) {
    FILE* out = std::fopen((Folder() + name).c_str(), "wb");
    if (!out) return;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
}

// Removes `name` from the target's folder, when it is there.
inline void RemoveFile(const char* name) { std::remove((Folder() + name).c_str()); }

// Cuts the input at its zero bytes into up to `count` files named `names`
// (a zero byte in the last piece stays in it); the names left over are
// removed, so that no earlier input's file is read.
inline void WriteFiles(const uint8_t* data, size_t size, const char* const* names, size_t count) {
    size_t start = 0;
    for (size_t k = 0; k < count; ++k) {
        if (start > size) {
            RemoveFile(names[k]);
            continue;
        }
        size_t end = start;
        while (end < size && (k + 1 == count || data[end] != 0)) ++end;
        WriteFile(names[k], data + start, end - start);
        start = end + 1;
    }
}

// Writes the bytes as `name` in the target's folder, loads and checks it.
inline void LoadAndCheck(const uint8_t* data, size_t size, const char* name) {
    WriteFile(name, data, size);
    VRNewMesh mesh;
    if (mesh.Load(name, 0x1004, kDefaultCreaseAngle) == 1) CheckMesh(mesh);
}

}  // namespace fuzzmodel
