// Reading a model file of about 100,000 triangles into a mesh with its
// normals: the engine's AAM reader on the text file and on its BINARY twin,
// beside Open Asset Import reading the same geometry as a Wavefront OBJ file
// with triangulation and normals. Every run reads the file from the start
// (from the page cache after the first).
//
// And a COLLADA document of a few thousand triangles: VRNewMesh::LoadDAE
// (the plug-in, built beside the engine library, reading it in its child
// process; the merge; Finalize) beside Open Asset Import reading the same
// file with the plug-in's flags and properties, the difference being the
// cost of the engine's layers over the reader; and the plug-in alone (its
// child process and the model's bytes), the rest of that difference being
// the loader's merge and Finalize.
#include <benchmark/benchmark.h>

#include <assimp/cimport.h>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "meshes/VRNewMesh.h"
#include "meshes/formats/DaeLoader.h"
#include "scene/EngineServices.h"
#include "support/AamWriter.h"
#include "support/ColladaDocuments.h"
#include "support/ScratchFolder.h"

namespace {

// 2 x 224^2 = 100,352 triangles.
constexpr int32_t kGridSide = 224;
// No textures; plain vertex normals.
constexpr int32_t kFlags = 0x1004;
// The COLLADA grid: 2 x 40^2 = 3,200 triangles.
constexpr int32_t kDaeGridSide = 40;

struct Files {
    qemtest::ScratchFolder folder;
    size_t textBytes = 0, binaryBytes = 0, objBytes = 0, daeBytes = 0;

    Files() {
        const std::string dae = qemtest::collada::Grid(kDaeGridSide);
        std::ofstream(folder.Make("grid.dae"), std::ios::binary) << dae;
        daeBytes = dae.size();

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

void EngineDae(benchmark::State& state) {
    Files& files = Prepared();
    SetEngineErrorHandler(Quiet);
    if (!LoadDaePluginFrom(QEM_COLLADA_PLUGIN_DIR)) return state.SkipWithError("no plug-in");
    auto load = [&state] {
        VRNewMesh mesh;
        if (mesh.Load("grid.dae", kFlags, kDefaultCreaseAngle) != 0 || mesh.triangleCount != 2 * kDaeGridSide * kDaeGridSide)
            state.SkipWithError("the model was not read");
        benchmark::DoNotOptimize(mesh.vertexNormals.data());
    };
    // The first load of a run loads the plug-in (and starts what it starts):
    // the loads measured are the later ones.
    load();
    for (auto _ : state) load();
    state.counters["triangles"] = 2.0 * kDaeGridSide * kDaeGridSide;
    state.counters["file_bytes"] = double(files.daeBytes);
}

// The plug-in's own part of EngineDae: the model read and given back.
void PluginDae(benchmark::State& state) {
    Files& files = Prepared();
    const DaePluginExports* plugin = LoadDaePluginFrom(QEM_COLLADA_PLUGIN_DIR);
    if (!plugin) return state.SkipWithError("no plug-in");
    const std::string path = files.folder.Path() + "grid.dae";
    plugin->deleteData(plugin->createData(path.c_str()));
    for (auto _ : state) {
        DaeModel* model = plugin->createData(path.c_str());
        if (!model || model->meshCount != 1) state.SkipWithError("the model was not read");
        benchmark::DoNotOptimize(model);
        plugin->deleteData(model);
    }
    state.counters["triangles"] = 2.0 * kDaeGridSide * kDaeGridSide;
}

void AssimpDae(benchmark::State& state) {
    Files& files = Prepared();
    const std::string path = files.folder.Path() + "grid.dae";
    aiPropertyStore* properties = aiCreatePropertyStore();
    aiSetImportPropertyInteger(properties, AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
    aiSetImportPropertyInteger(properties, AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, 1);
    aiSetImportPropertyInteger(properties, AI_CONFIG_IMPORT_NO_SKELETON_MESHES, 1);
    for (auto _ : state) {
        const aiScene* scene =
            aiImportFileExWithProperties(path.c_str(), aiProcess_Triangulate | aiProcess_SortByPType, nullptr, properties);
        if (!scene || scene->mNumMeshes != 1 || scene->mMeshes[0]->mNumFaces != unsigned(2 * kDaeGridSide * kDaeGridSide))
            state.SkipWithError("the model was not read");
        benchmark::DoNotOptimize(scene);
        aiReleaseImport(scene);
    }
    aiReleasePropertyStore(properties);
    state.counters["triangles"] = 2.0 * kDaeGridSide * kDaeGridSide;
    state.counters["file_bytes"] = double(files.daeBytes);
}

}  // namespace

// Argument 0: the text file; 1: the binary twin.
BENCHMARK(EngineAam)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpObj)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineDae)->Unit(benchmark::kMillisecond);
BENCHMARK(PluginDae)->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpDae)->Unit(benchmark::kMillisecond);

namespace {

// Prints LoadDAE against assimp alone, from the mean times of the runs.
class DaeRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                m_seconds[r.run_name.function_name] = r.real_accumulated_time / static_cast<double>(r.iterations);
    }
    void PrintRatios() const {
        const auto assimp = m_seconds.find("AssimpDae");
        if (assimp == m_seconds.end() || assimp->second <= 0) return;
        for (const char* name : {"EngineDae", "PluginDae"}) {
            const auto it = m_seconds.find(name);
            if (it != m_seconds.end())
                std::printf("%s / AssimpDae: %.2f%s\n", name, it->second / assimp->second,
                            std::string(name) == "EngineDae" ? " (target at most 3)" : "");
        }
    }

private:
    std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    DaeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
