// An AAM model into one mesh: the reader's passes, then the first frame's
// topology repeated for the frames after it.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "meshes/MeshLoader.h"
#include "meshes/VRNewMesh.h"
#include "meshes/formats/AAMData.h"

namespace {

// The frames after the first repeat its topology: together they hold at
// most this many 4-byte values per byte of the file (and at least one
// frame's worth), so that a few lines of vertices cannot repeat a large
// first frame without end.
constexpr int64_t kRepeatedValuesPerByte = 4;

// Frame k (1 to frames - 1) gets copies of the first frame's texture
// vertices, triangles (vertex indexes k x V higher), texture faces (k x W
// higher) and subsets (first indexes k x T x 3 and k x X x 3 higher).
void RepeatFirstFrame(VRNewMesh& mesh, int32_t frames, int32_t vertices) {
    const size_t v = static_cast<size_t>(vertices);
    const size_t t = static_cast<size_t>(mesh.triangleCount);
    const size_t x = static_cast<size_t>(mesh.textureIndexCount);
    const size_t w = static_cast<size_t>(mesh.texCoordCount);
    const size_t s = mesh.subsets.size();
    const size_t f = static_cast<size_t>(frames);
    mesh.texCoords.resize(f * w * 2);
    mesh.triangles.resize(f * t * 3);
    mesh.smoothingGroups.resize(f * t);
    mesh.textureIndexes.resize(f * x * 3);
    mesh.subsets.resize(f * s);
    for (size_t k = 1; k < f; ++k) {
        std::copy_n(mesh.texCoords.begin(), w * 2, mesh.texCoords.begin() + static_cast<ptrdiff_t>(k * w * 2));
        for (size_t j = 0; j < t * 3; ++j)
            mesh.triangles[k * t * 3 + j] = mesh.triangles[j] + static_cast<int32_t>(k * v);
        std::copy_n(mesh.smoothingGroups.begin(), t, mesh.smoothingGroups.begin() + static_cast<ptrdiff_t>(k * t));
        for (size_t j = 0; j < x * 3; ++j)
            mesh.textureIndexes[k * x * 3 + j] = mesh.textureIndexes[j] + static_cast<int32_t>(k * w);
        for (size_t j = 0; j < s; ++j) {
            const VRMeshSubset& from = mesh.subsets[j];
            VRMeshSubset& to = mesh.subsets[k * s + j];
            if (from.description) to.SetDescription(from.description->c_str(), from.description->size());
            to.materialIndex = from.materialIndex;
            to.shaderIndex = from.shaderIndex;
            to.triangleCount = from.triangleCount;
            to.textureTriangleCount = from.textureTriangleCount;
            to.wrapMode = from.wrapMode;
            to.twoCoordinateSets = from.twoCoordinateSets;
            to.firstIndex = from.firstIndex + static_cast<int32_t>(k * t * 3);
            to.firstTextureIndex = from.firstTextureIndex + static_cast<int32_t>(k * x * 3);
        }
    }
    mesh.triangleCount = static_cast<int32_t>(f * t);
    mesh.textureIndexCount = static_cast<int32_t>(f * x);
    mesh.texCoordCount = static_cast<int32_t>(f * w);
}

// Shader indexes naming no entry of the table become -1. A mesh with
// shaders has texture indexes for every triangle (the new ones (0, 0, 0)),
// as long as it has texture coordinates for them to name.
void UseShaderTable(VRNewMesh& mesh) {
    for (VRMeshSubset& s : mesh.subsets)
        if (s.shaderIndex < 0 || s.shaderIndex >= mesh.ShaderCount()) s.shaderIndex = -1;
    if (mesh.shaderFlag && mesh.texCoordCount > 0 && mesh.textureIndexCount < mesh.triangleCount) {
        mesh.textureIndexes.resize(static_cast<size_t>(mesh.triangleCount) * 3, 0);
        mesh.textureIndexCount = mesh.triangleCount;
    }
}

}  // namespace

int32_t MeshLoader::LoadAAM(FILE* file, VRNewMesh& mesh, const char* path, int32_t flags) {
    // The file is closed and the reader deleted on every way out.
    const std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    auto reader = std::make_unique<AAMData>();
    reader->fileName = path ? path : "";
    reader->ScanHeader(file);
    // A file holding nothing of the format is no model.
    if (!reader->SeenAamKeywords()) return 0;
    reader->ReadShaders(mesh);

    mesh.materials = std::make_shared<VRMaterialArray>();
    int32_t materialCount = 0;
    reader->ReadMaterials(*mesh.materials, &materialCount, flags);

    reader->ReadObjects(mesh, reader->frameCount, reader->objectCount, flags);
    // Only frames whose vertices are all there are repeated, and no index
    // may pass what an int32 holds.
    int32_t frames = std::min(reader->frameCount, reader->framesRead);
    const int32_t perFrame = reader->firstFrameVertices;
    if (perFrame > 0) frames = std::min(frames, mesh.vertexCount / perFrame);
    const int64_t widest = std::max({int64_t{mesh.triangleCount} * 3, int64_t{mesh.textureIndexCount} * 3,
                                     int64_t{mesh.texCoordCount} * 2, int64_t{perFrame},
                                     static_cast<int64_t>(mesh.subsets.size()), int64_t{1}});
    frames = static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX / widest));
    // Frames without vertices animate nothing.
    if (perFrame == 0) frames = std::min(frames, 1);
    const int64_t repeated = int64_t{mesh.triangleCount} * 4 + int64_t{mesh.textureIndexCount} * 3 +
                             int64_t{mesh.texCoordCount} * 2 + static_cast<int64_t>(mesh.subsets.size()) * 64;
    if (repeated > 0)
        frames = static_cast<int32_t>(std::min<int64_t>(
            frames, std::max<int64_t>(1, reader->FileBytes() * kRepeatedValuesPerByte / repeated)));
    UseShaderTable(mesh);
    if (frames > 1) RepeatFirstFrame(mesh, frames, perFrame);
    mesh.frameCount = frames;

    if (reader->stopped) return 0;
    mesh.Finalize(flags);
    return 1;
}
