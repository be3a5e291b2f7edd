// The older mesh's fuzz targets: the input written as a model file of the
// name given (the loader opens files, not memory) and loaded into a mesh,
// whose queries then run.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "meshes/VRMesh.h"
#include "scene/EngineServices.h"

namespace shapefuzz {

inline int Quiet(const char*) { return 0; }

inline void LoadShapeFile(const uint8_t* data, size_t size, const char* name) {
    static const std::string folder = [] {
        SetEngineErrorHandler(Quiet);
        SetEngineWarningHandler(Quiet);
        const std::string path = "/tmp/qem_fuzz_shape_" + std::to_string(getpid()) + "/";
        std::filesystem::create_directories(path);
        return path;
    }();
    FILE* file = std::fopen((folder + name).c_str(), "wb");
    if (!file) return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    SetBaseDirectory(folder.c_str());
    VRMesh mesh(name, kVRMeshNoTextures);
    const float start[3] = {0.5f, 0.5f, 10}, end[3] = {0.5f, 0.5f, -10};
    float hit[3], normal[3];
    int32_t face = -1;
    mesh.IsColliding(start, end, hit, normal, &face);
    mesh.Inspect(0.1f, 0.2f, 0.3f);
    mesh.Normalize(2);
    mesh.CenterBoundingBox();
}

}  // namespace shapefuzz
