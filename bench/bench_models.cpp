// Reading a model file of about 100,000 triangles into a mesh with its
// normals: the engine's AAM reader on the text file and on its BINARY twin,
// beside Open Asset Import reading the same geometry as a Wavefront OBJ file
// with triangulation and normals. Every run reads the file from the start
// (from the page cache after the first).
#include <benchmark/benchmark.h>

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <fstream>
#include <memory>
#include <string>

#include "meshes/VRNewMesh.h"
#include "scene/EngineServices.h"
#include "support/AamWriter.h"
#include "support/ScratchFolder.h"

namespace {

// 2 x 224^2 = 100,352 triangles.
constexpr int32_t kGridSide = 224;
// No textures; plain vertex normals.
constexpr int32_t kFlags = 0x1004;

struct Files {
    qemtest::ScratchFolder folder;
    size_t textBytes = 0, binaryBytes = 0, objBytes = 0;

    Files() {
        const qemtest::AamModel grid = qemtest::AamGrid(kGridSide);
        const std::string text = qemtest::AamFile(grid, false), binary = qemtest::AamFile(grid, true);
        std::ofstream(folder.Make("grid.aam"), std::ios::binary) << text;
        std::ofstream(folder.Make("grid_binary.aam"), std::ios::binary) << binary;
        textBytes = text.size();
        binaryBytes = binary.size();

        const qemtest::AamObject& o = grid.objects[0];
        std::string obj;
        const std::vector<float>& v = o.frames[0];
        char line[96];
        for (size_t i = 0; i < v.size(); i += 3) {
            std::snprintf(line, sizeof line, "v %g %g %g\n", double(v[i]), double(v[i + 1]), double(v[i + 2]));
            obj += line;
        }
        for (size_t i = 0; i < o.texCoords.size(); i += 2) {
            std::snprintf(line, sizeof line, "vt %g %g\n", double(o.texCoords[i]), double(o.texCoords[i + 1]));
            obj += line;
        }
        for (const qemtest::AamFace& f : o.groups[0].faces) {
            const int32_t a = f.corners[0] + 1, b = f.corners[1] + 1, c = f.corners[2] + 1;
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\n", a, a, b, b, c, c);
            obj += line;
        }
        std::ofstream(folder.Make("grid.obj"), std::ios::binary) << obj;
        objBytes = obj.size();
        SetBaseDirectory(folder.Path().c_str());
    }
};

Files& Prepared() {
    static Files files;
    return files;
}

int Quiet(const char*) { return 0; }

void EngineAam(benchmark::State& state) {
    Files& files = Prepared();
    SetEngineErrorHandler(Quiet);
    const bool binary = state.range(0) == 1;
    const char* name = binary ? "grid_binary.aam" : "grid.aam";
    for (auto _ : state) {
        VRNewMesh mesh;
        if (mesh.Load(name, kFlags, kDefaultCreaseAngle) != 1 || mesh.triangleCount != 2 * kGridSide * kGridSide)
            state.SkipWithError("the model was not read");
        benchmark::DoNotOptimize(mesh.vertexNormals.data());
    }
    state.counters["triangles"] = 2.0 * kGridSide * kGridSide;
    state.counters["file_bytes"] = double(binary ? files.binaryBytes : files.textBytes);
}

void AssimpObj(benchmark::State& state) {
    Files& files = Prepared();
    const std::string path = files.folder.Path() + "grid.obj";
    for (auto _ : state) {
        const aiScene* scene = aiImportFile(path.c_str(), aiProcess_Triangulate | aiProcess_GenNormals);
        if (!scene || scene->mNumMeshes != 1 || scene->mMeshes[0]->mNumFaces != unsigned(2 * kGridSide * kGridSide))
            state.SkipWithError("the model was not read");
        benchmark::DoNotOptimize(scene);
        aiReleaseImport(scene);
    }
    state.counters["triangles"] = 2.0 * kGridSide * kGridSide;
    state.counters["file_bytes"] = double(files.objBytes);
}

}  // namespace

// Argument 0: the text file; 1: the binary twin.
BENCHMARK(EngineAam)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpObj)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
