// The triangle mesh files of ASF scenes. After a header of nine tokens and
// three numbers nothing uses come the vertex count and the vertices, the
// normal count and the normals, then blocks
//     TRIANGLES r g b c       (v n) x c      c / 3 triangles
//     TRIANGLE_STRIP r g b c  (v n) x c      c - 2 triangles, turning
// of (vertex, normal) index pairs. Every triangle corner gets a vertex of
// its own, with the normal its pair names; each block is one subset
// "PROVA" with a material of the block's colour.
//
// Counts are cut to what the file could hold, and a triangle whose pairs
// name a vertex or normal the file does not have is skipped.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "meshes/MeshLoader.h"
#include "meshes/VRNewMesh.h"
#include "meshes/formats/ModelFile.h"
#include "meshes/formats/ModelTokens.h"
#include "meshes/formats/ScannedNumber.h"
#include "scene/EngineServices.h"

namespace {

constexpr int kHeaderTokens = 12;
constexpr const char* kSubsetName = "PROVA";

struct Block {
    float colour[3] = {0, 0, 0};
    bool strip = false;
    std::vector<int32_t> pairs;  // vertex, normal
};

// The triangles of a block, as indexes into its pairs: plain blocks in
// threes, strips turning every other triangle.
std::vector<std::array<size_t, 3>> Triangles(const Block& block) {
    std::vector<std::array<size_t, 3>> out;
    const size_t entries = block.pairs.size() / 2;
    if (!block.strip) {
        for (size_t k = 0; k + 3 <= entries; k += 3) out.push_back({k, k + 1, k + 2});
    } else {
        for (size_t k = 0; k + 3 <= entries; ++k)
            out.push_back(k % 2 == 0 ? std::array<size_t, 3>{k, k + 1, k + 2} : std::array<size_t, 3>{k + 1, k, k + 2});
    }
    return out;
}

int32_t HeldCount(FILE* file, const char* token, int bytesPerItem) {
    const int64_t n = LeadingInt(token);
    if (n <= 0) return 0;
    return int32_t(std::min<int64_t>(n, FileBytesLeft(file) / bytesPerItem + 1));
}

}  // namespace

int32_t VRNewMesh::ReadAsfMeshFile(const char* name) {
    FILE* opened = OpenModelFile(std::string(BaseDirectory()) + (name ? name : ""), nullptr);
    if (!opened) return -1;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(opened, &std::fclose);
    const ModelQuoteScope quotes;
    char token[kModelTokenSize];
    for (int k = 0; k < kHeaderTokens; ++k) ModelNextToken(file.get(), token);
    ModelNextToken(file.get(), token);
    const int32_t v = HeldCount(file.get(), token, 6);
    std::vector<float> points(size_t(v) * 3, 0.0f);
    for (float& value : points) ScanReal(file.get(), value);
    ModelNextToken(file.get(), token);
    const int32_t n = HeldCount(file.get(), token, 6);
    std::vector<float> normals(size_t(n) * 3, 0.0f);
    for (float& value : normals) ScanReal(file.get(), value);

    // The blocks, and the uses of each vertex by the triangles kept.
    std::vector<Block> blocks;
    while (ModelNextToken(file.get(), token) == 0) {
        const bool plain = std::strcmp(token, "TRIANGLES") == 0;
        if (!plain && std::strcmp(token, "TRIANGLE_STRIP") != 0) continue;
        Block block;
        block.strip = !plain;
        for (float& c : block.colour) {
            ModelNextToken(file.get(), token);
            c = LeadingReal(token);
        }
        ModelNextToken(file.get(), token);
        const int32_t c = HeldCount(file.get(), token, 4);
        block.pairs.reserve(size_t(c) * 2);
        for (int32_t k = 0; k < c * 2 && ModelNextToken(file.get(), token) == 0; ++k)
            block.pairs.push_back(LeadingInt(token));
        block.pairs.resize(block.pairs.size() / 2 * 2);
        blocks.push_back(std::move(block));
    }
    auto valid = [&](const Block& b, size_t entry) {
        const int32_t vi = b.pairs[entry * 2], ni = b.pairs[entry * 2 + 1];
        return vi >= 0 && vi < v && ni >= 0 && ni < n;
    };
    std::vector<int32_t> uses(size_t(v), 0);
    for (const Block& b : blocks)
        for (const auto& t : Triangles(b))
            if (valid(b, t[0]) && valid(b, t[1]) && valid(b, t[2]))
                for (size_t e : t) ++uses[size_t(b.pairs[e * 2])];

    // Vertex i's copies start at first[i]; each vertex keeps at least one.
    std::vector<int32_t> first(size_t(v), 0), next(size_t(v), 0);
    int64_t total = 0;
    for (int32_t i = 0; i < v; ++i) {
        first[size_t(i)] = next[size_t(i)] = int32_t(total);
        total += std::max(uses[size_t(i)], 1);
    }
    positions.assign(size_t(total) * 3, 0.0f);
    vertexNormals.assign(size_t(total) * 3, 0.0f);
    for (int32_t i = 0; i < v; ++i)
        for (int32_t k = 0; k < std::max(uses[size_t(i)], 1); ++k)
            std::copy_n(&points[size_t(i) * 3], 3, &positions[(size_t(first[size_t(i)]) + size_t(k)) * 3]);
    vertexCount = vertexNormalCount = int32_t(total);

    triangles.clear();
    subsets.clear();
    subsets.resize(blocks.size());
    materials = std::make_shared<VRMaterialArray>(blocks.size());
    for (size_t s = 0; s < blocks.size(); ++s) {
        const Block& b = blocks[s];
        VRMaterial& material = (*materials)[s];
        std::copy_n(b.colour, 3, material.ambient);
        std::copy_n(b.colour, 3, material.diffuse);
        std::fill_n(material.specular, 3, 1.0f);
        material.shininess = 127.0f;
        VRMeshSubset& subset = subsets[s];
        subset.SetDescription(kSubsetName, std::strlen(kSubsetName));
        subset.materialIndex = int32_t(s);
        subset.firstIndex = int32_t(triangles.size());
        for (const auto& t : Triangles(b)) {
            if (!valid(b, t[0]) || !valid(b, t[1]) || !valid(b, t[2])) continue;
            for (size_t e : t) {
                const int32_t corner = next[size_t(b.pairs[e * 2])]++;
                std::copy_n(&normals[size_t(b.pairs[e * 2 + 1]) * 3], 3, &vertexNormals[size_t(corner) * 3]);
                triangles.push_back(corner);
            }
            ++subset.triangleCount;
        }
    }
    triangleCount = int32_t(triangles.size() / 3);
    smoothingGroups.assign(size_t(triangleCount), 0);
    normalsPresent = 1;
    smoothingGroupsFlag = 0;
    ResetPerSubsetArrays();
    ComputeBoundingBox();
    ComputeBoundingSphere();
    ComputeSubsetBoundingBoxes();
    MeshLoader::ComputeFaceNormals(*this);
    MergeDuplicateMaterials();
    return 0;
}
