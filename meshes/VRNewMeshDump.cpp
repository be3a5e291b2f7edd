#include <algorithm>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "meshes/VRNewMesh.h"
#include "meshes/VRVertexAttribSet.h"
#include "scene/EngineServices.h"
#include "scene/ShaderPass.h"

namespace {

// Bytes a block needs at least per entry of each count, for the check of a
// count against what the stream still holds.
constexpr int64_t kVertexBytes = 24;     // position and normal
constexpr int64_t kTriangleBytes = 24;   // indexes and face normal
constexpr int64_t kMaterialBytes = 4 * kMaterialDumpWords;
constexpr int64_t kTexIndexBytes = 12;
constexpr int64_t kTexCoordBytes = 8;
constexpr int64_t kSubsetBytes = kSubsetDumpSize + 4;  // block and translucency mark

class BlockWriter {
public:
    explicit BlockWriter(std::ostream& out) : m_out(out) {}
    bool Good() const { return m_good; }

    void Word(const void* value) { m_good = m_good && StreamWriteInt(m_out, value); }
    void Byte(const void* value) { m_good = m_good && StreamWriteByte(m_out, value); }
    void Count(size_t n) {
        const int32_t count = static_cast<int32_t>(n);
        Word(&count);
    }
    // n words from the array, then zeros up to `total` words.
    template <class T>
    void Words(const std::vector<T>& values, size_t n, size_t total) {
        m_good = m_good && StreamWriteWords(m_out, values, n, total);
    }
    void Block(bool written) { m_good = m_good && written; }

private:
    std::ostream& m_out;
    bool m_good = true;
};

class BlockReader {
public:
    explicit BlockReader(std::istream& in) : m_in(in) {}

    bool Word(void* value) { return StreamReadInt(m_in, value); }
    bool Byte(void* value) { return StreamReadByte(m_in, value); }
    // A count of 0 or more whose entries, `bytesEach` bytes at least, the
    // stream can still hold (when it can tell).
    bool Count(int32_t* n, int64_t bytesEach) {
        if (!Word(n) || *n < 0) return false;
        const int64_t left = StreamBytesLeft(m_in);
        return left < 0 || int64_t(*n) * bytesEach <= left;
    }
    // count x width words, the array growing as they arrive.
    template <class T>
    bool Words(std::vector<T>& out, int32_t count, size_t width) {
        return StreamReadWords(m_in, out, static_cast<size_t>(count) * width);
    }

private:
    std::istream& m_in;
};

// Reads the block's fields into a fresh mesh, checking the counts against
// the stream; the indexes are checked afterwards.
bool ReadMeshBlock(std::istream& in, VRNewMesh& m, bool withMaterials) {
    BlockReader r(in);
    int32_t v, t, ti, k, s, kAgain;
    if (!r.Count(&v, kVertexBytes) || !r.Words(m.positions, v, 3) || !r.Words(m.vertexNormals, v, 3)) return false;
    m.vertexCount = m.vertexNormalCount = v;
    if (!r.Count(&t, kTriangleBytes) || !r.Words(m.triangles, t, 3) || !r.Words(m.faceNormals, t, 3)) return false;
    m.triangleCount = t;
    if (withMaterials) {
        int32_t count;
        if (!r.Count(&count, kMaterialBytes)) return false;
        auto materials = std::make_shared<VRMaterialArray>();
        for (int32_t i = 0; i < count; ++i) {
            materials->emplace_back();
            if (!materials->back().Restore(in)) return false;
        }
        m.materials = std::move(materials);
    }
    if (!r.Count(&ti, kTexIndexBytes) || !r.Words(m.textureIndexes, ti, 3)) return false;
    m.textureIndexCount = ti;
    if (!r.Count(&k, kTexCoordBytes) || !r.Words(m.texCoords, k, 2)) return false;
    m.texCoordCount = k;
    if (!r.Count(&s, kSubsetBytes)) return false;
    for (int32_t i = 0; i < s; ++i) {
        m.subsets.emplace_back();
        if (!m.subsets.back().Restore(in)) return false;
    }
    return r.Words(m.translucent, s, 1) && m.box.Restore(in) && StreamReadInts(in, m.modulation, 4) &&
           r.Word(&m.frameCount) && r.Word(&m.spare) && r.Word(&m.normalsPresent) &&
           r.Byte(&m.smoothingGroupsFlag) && r.Word(&m.quadCount) && r.Word(&kAgain) && kAgain == k &&
           r.Word(&m.drawState) && r.Word(&m.forcedMaterialFlag) && r.Byte(&m.separateNormalIndexes);
}

bool AllBelow(const std::vector<int32_t>& values, int32_t limit) {
    return std::all_of(values.begin(), values.end(), [limit](int32_t x) { return x >= 0 && x < limit; });
}

// `count` entries of `width` indexes from `first` lie in 0..size-1.
bool RunInside(int32_t first, int32_t count, int64_t width, size_t size) {
    return first >= 0 && count >= 0 && first + count * width <= static_cast<int64_t>(size);
}

// Every index the block's arrays and subsets hold names something the
// block holds: drawing, picking and the box walks index by them unchecked.
bool BlockIsConsistent(const VRNewMesh& m, bool withMaterials) {
    if (m.frameCount < 0 || !AllBelow(m.triangles, m.vertexCount) || !AllBelow(m.textureIndexes, m.texCoordCount))
        return false;
    for (const VRMeshSubset& s : m.subsets) {
        if (withMaterials && (s.materialIndex < 0 || s.materialIndex >= m.MaterialCount())) return false;
        if (!RunInside(s.firstIndex, s.triangleCount, 3, m.triangles.size())) return false;
        // A textured subset reads texture indexes for each of its triangles.
        if (s.textureTriangleCount < 0) return false;
        if (s.textureTriangleCount != 0 &&
            !RunInside(s.firstTextureIndex, std::max(s.triangleCount, s.textureTriangleCount),
                       s.twoCoordinateSets ? 6 : 3, m.textureIndexes.size()))
            return false;
    }
    return true;
}

}  // namespace

bool VRNewMesh::Dump(std::ostream& out, uint8_t withMaterials) const {
    BlockWriter w(out);
    const size_t v = HeldEntries(vertexCount, positions.size(), 3);
    w.Count(v);
    w.Words(positions, v * 3, v * 3);
    w.Words(vertexNormals, HeldEntries(vertexNormalCount, vertexNormals.size(), 3) * 3, v * 3);
    const size_t t = HeldEntries(triangleCount, triangles.size(), 3);
    w.Count(t);
    w.Words(triangles, t * 3, t * 3);
    w.Words(faceNormals, t * 3, t * 3);
    if (withMaterials == 1) {
        w.Count(static_cast<size_t>(MaterialCount()));
        for (int32_t i = 0; i < MaterialCount() && w.Good(); ++i) w.Block(Material(i)->Dump(out));
    }
    const size_t ti = HeldEntries(textureIndexCount, textureIndexes.size(), 3);
    w.Count(ti);
    w.Words(textureIndexes, ti * 3, ti * 3);
    const size_t k = HeldEntries(texCoordCount, texCoords.size(), 2);
    w.Count(k);
    w.Words(texCoords, k * 2, k * 2);
    w.Count(subsets.size());
    for (const VRMeshSubset& s : subsets)
        if (w.Good()) w.Block(s.Dump(out));
    w.Words(translucent, subsets.size(), subsets.size());
    w.Block(w.Good() && box.Dump(out));
    for (const float& c : modulation) w.Word(&c);
    w.Word(&frameCount);
    w.Word(&spare);
    w.Word(&normalsPresent);
    w.Byte(&smoothingGroupsFlag);
    w.Word(&quadCount);
    w.Count(k);
    w.Word(&drawState);
    w.Word(&forcedMaterialFlag);
    const uint8_t noNormalIndexes = 0;
    w.Byte(&noNormalIndexes);
    return w.Good();
}

bool VRNewMesh::Restore(std::istream& in, uint8_t withMaterials) {
    const bool materialsRead = withMaterials == 1;
    VRNewMesh read;
    if (!ReadMeshBlock(in, read, materialsRead) || !BlockIsConsistent(read, materialsRead)) return false;

    read.quadCount = 0;
    read.forcedMaterialFlag = 0;
    read.separateNormalIndexes = 0;
    for (VRMeshSubset& s : read.subsets) {
        s.quadCount = 0;
        s.textureQuadCount = 0;
        s.shaderIndex = -1;
    }
    if (!materialsRead) {
        read.materials = materials;
        if (!read.subsets.empty() && read.MaterialCount() == 0)
            read.materials = std::make_shared<VRMaterialArray>(1);
        for (VRMeshSubset& s : read.subsets)
            if (!read.Material(s.materialIndex)) s.materialIndex = 0;
    }
    read.subsetScratch.assign(read.subsets.size(), 0);
    read.creaseAngle = creaseAngle;
    read.ComputeBoundingSphere();

    // The old contents go with `old`, whose destructor deletes their lists.
    VRNewMesh old;
    old = std::move(*this);
    *this = std::move(read);
    return true;
}
